// Driver memory from the host (slots 5 and 30): zero-filled blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qf {

void* hostAllocate(std::size_t size);     // null on failure (nothing reported)
void hostRelease(void* block);           // ignores null

template <class T>
T* hostNew(std::size_t count = 1) {
  return static_cast<T*>(hostAllocate(sizeof(T) * count));
}

}  // namespace qf
