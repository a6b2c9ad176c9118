// The page cache of files opened exclusively: at most 30 pages of 1024 bytes
// per path, least recently used evicted. A page stays dirty until it is
// written; a write that fails leaves it dirty, sets the file's sticky error
// and reports 2500, so nothing claims to be on disk that is not.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file/file_object.h"

namespace qf::file::cache {

// A new cache for an open handle; null when memory runs out.
PageCache* create(FileObject* file);
void destroy(PageCache* cache);

std::int64_t read(FileObject* file, void* buffer, std::size_t count);
// A count of 0 sets the logical size to the position and flushes.
std::int64_t write(FileObject* file, const void* buffer, std::size_t count);
bool flush(FileObject* file, bool drop);

// The page holding `offset` (a multiple of the page size), pinned until
// unpin; null when it cannot be had (memory, or every page dirty and unwritable).
std::uint8_t* pin(FileObject* file, std::int64_t offset, bool dirty);
void unpin(FileObject* file, std::int64_t offset);
// The bytes [begin, end) of a pinned page were changed: the page is dirty and
// the file reaches at least `end`.
void markDirty(FileObject* file, std::int64_t begin, std::int64_t end);

}  // namespace qf::file::cache
