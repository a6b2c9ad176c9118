// Movable global memory for file objects, page caches and clipboard data.
#pragma once

#include <cstddef>

namespace qf::file {

// Zero-filled block of `size` bytes; null after reporting 4000.
void* allocateMemoryBlock(std::size_t size);
// Ignores null and unreadable pointers.
void releaseMemoryBlock(void* block);

}  // namespace qf::file
