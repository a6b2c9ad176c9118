/*
 * Gives access to a byte range inside one page, either by pointing straight into the page cache or
 * through a private copy read from the disk. pin() picks the path from the file's mode and cache,
 * ownsCopy_ records the choice, and markDirty() and release() branch on it. A null data_ marks an
 * empty handle, on which both do nothing, so a handle that was moved from or already released can
 * be destroyed without harm.
 */
#include "file/page_handle.h"

#include <cstring>
#include <utility>

#include "file/memory_blocks.h"
#include "file/page_cache.h"
#include "frame/errors.h"

namespace qf::file {

PageHandle::PageHandle(PageHandle&& other) noexcept { *this = std::move(other); }

PageHandle& PageHandle::operator=(PageHandle&& other) noexcept {
  if (this != &other) {
    // The target's own region goes back first, or its pin or copy would be lost. A failed write
    // here is reported, but the false result is dropped.
    release();
    file_ = std::exchange(other.file_, nullptr);
    offset_ = other.offset_;
    length_ = other.length_;
    data_ = std::exchange(other.data_, nullptr);
    dirty_ = std::exchange(other.dirty_, false);
    ownsCopy_ = std::exchange(other.ownsCopy_, false);
  }
  return *this;
}

PageHandle::~PageHandle() { release(); }

PageHandle PageHandle::pin(FileObject* file, std::int64_t offset, std::size_t length) {
  PageHandle handle;
  if (offset < 0 || length == 0 || length > static_cast<std::size_t>(kPageSize)) return handle;
  // Rounds down to the page start. With 1024-byte pages, offset 1536 gives page 1024, and a length
  // of 512 ends at 2048, just inside; one byte more is refused.
  std::int64_t page = offset / kPageSize * kPageSize;
  if (offset + static_cast<std::int64_t>(length) > page + kPageSize) return handle;  // crosses a page
  handle.file_ = file;
  handle.offset_ = offset;
  handle.length_ = length;
  if (file->mode == kCachedMode && file->cache != nullptr) {
    std::uint8_t* bytes = cache::pin(file, page, false);
    if (bytes == nullptr) {
      handle.file_ = nullptr;
      return handle;
    }
    handle.data_ = bytes + (offset - page);
    return handle;
  }
  auto* copy = static_cast<std::uint8_t*>(allocateMemoryBlock(length));
  if (copy == nullptr) {
    handle.file_ = nullptr;
    return handle;
  }
  // Only a negative count is a failure; a short read is completed with zeros below.
  std::int64_t got = file->io->readAt(file->handle, offset, copy, length);
  if (got < 0) {
    releaseMemoryBlock(copy);
    reportCode(kFileRead);
    handle.file_ = nullptr;
    return handle;
  }
  // Beyond the end of the file a page starts empty (a page being added).
  std::memset(copy + got, 0, length - static_cast<std::size_t>(got));
  handle.data_ = copy;
  handle.ownsCopy_ = true;
  return handle;
}

void PageHandle::markDirty() {
  if (data_ == nullptr) return;
  dirty_ = true;
  if (!ownsCopy_) cache::markDirty(file_, offset_, offset_ + static_cast<std::int64_t>(length_));
}

bool PageHandle::release() {
  if (data_ == nullptr) return true;
  bool ok = true;
  if (ownsCopy_) {
    // A short write counts as failed too. The copy is freed either way, so the change cannot be
    // retried through this handle.
    if (dirty_ && file_->io->writeAt(file_->handle, offset_, data_, length_) != static_cast<std::int64_t>(length_)) {
      reportCode(kFileWrite);
      ok = false;
    }
    releaseMemoryBlock(data_);
  } else {
    // Works out the same page start that pin() passed to the cache, as offset_ may lie in the
    // middle of the page.
    cache::unpin(file_, offset_ / kPageSize * kPageSize);
  }
  data_ = nullptr;
  file_ = nullptr;
  dirty_ = ownsCopy_ = false;
  return ok;
}

}  // namespace qf::file
