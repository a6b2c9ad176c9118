// A region of one page of a file held in memory while the handle lives: the
// way index pages (512 bytes within the cache's 1024-byte pages) are read and
// changed. Cached files pin the cache page, so it cannot be evicted under the
// holder; direct (shared) files get a private copy read from the disk, which
// release() writes back when it was marked dirty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file/file_object.h"

namespace qf::file {

class PageHandle {
 public:
  PageHandle() = default;
  PageHandle(PageHandle&& other) noexcept;
  PageHandle& operator=(PageHandle&& other) noexcept;
  PageHandle(const PageHandle&) = delete;
  PageHandle& operator=(const PageHandle&) = delete;
  ~PageHandle();

  // A region of `length` bytes at `offset` that lies within one cache page;
  // an empty handle after a report when it cannot be read.
  static PageHandle pin(FileObject* file, std::int64_t offset, std::size_t length);

  bool valid() const { return data_ != nullptr; }
  std::uint8_t* data() const { return data_; }
  std::size_t length() const { return length_; }
  void markDirty();
  // Gives the region back; for a direct file a dirty copy is written first.
  // False after a report when that write failed.
  bool release();

 private:
  FileObject* file_ = nullptr;
  std::int64_t offset_ = 0;
  std::size_t length_ = 0;
  std::uint8_t* data_ = nullptr;
  bool dirty_ = false;
  bool ownsCopy_ = false;
};

}  // namespace qf::file
