// The seam between the file layer and the operating system: every byte and
// every lock of a file object goes through the table of functions the object
// was opened with. The system's table calls the platform layer; tests put in
// one that fails chosen writes, shortens reads, runs out of space or stops the
// process at a chosen write, and so reach every failure path of the layers
// above without a faulty disk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace qf::file {

struct IoMethods {
  // Bytes moved, or -1.
  std::int64_t (*readAt)(platform::FileHandle file, std::int64_t offset, void* buffer, std::size_t count);
  std::int64_t (*writeAt)(platform::FileHandle file, std::int64_t offset, const void* buffer, std::size_t count);
  std::int64_t (*size)(platform::FileHandle file);
  bool (*truncate)(platform::FileHandle file, std::int64_t size);
  platform::LockResult (*lock)(platform::FileHandle file, std::uint64_t offset, std::uint64_t length,
                               platform::LockKind kind);
  bool (*unlock)(platform::FileHandle file, std::uint64_t offset, std::uint64_t length);
  bool (*sync)(platform::FileHandle file);
};

// The operating system's functions.
const IoMethods& systemIo();

// The functions files opened from now on get; null puts the system's back.
// Files already open keep theirs.
void setIoForNewFiles(const IoMethods* methods);
const IoMethods& ioForNewFiles();

}  // namespace qf::file
