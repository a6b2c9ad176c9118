// The page cache of files opened exclusively: at most 30 pages of 1024 bytes
// per path, least recently used evicted. A page stays dirty until it is
// written; a write that fails leaves it dirty, sets the file's sticky error
// and reports 2500, so nothing claims to be on disk that is not. Writing back
// and throwing away are two operations: only discard() ever frees a dirty
// page, and it says so.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file/file_object.h"

namespace qf::file::cache {

// A new cache for an open handle; null when memory runs out.
PageCache* create(FileObject* file);
void destroy(PageCache* cache);

// -1 when a page cannot be had (read error 2100, or what kept an entry from
// being had was reported), even after some bytes were copied.
std::int64_t read(FileObject* file, void* buffer, std::size_t count);
// For a caller that keeps the file's pages in a cache of its own (the index
// pager): a range that no cached page holds and that lies within what the
// disk holds already goes straight between the caller's buffer and the disk,
// with no copy through a page of this cache and no page of it taken; any
// other range goes through the cache as read() and write() do. -1 as there.
std::int64_t readBeside(FileObject* file, std::int64_t offset, void* buffer, std::size_t count);
std::int64_t writeBeside(FileObject* file, std::int64_t offset, const void* buffer, std::size_t count);
// A count of 0 sets the logical size to the position and flushes. -1 after
// reporting 2500 while the sticky error stands.
std::int64_t write(FileObject* file, const void* buffer, std::size_t count);
// Writes every dirty page back; with `drop` the clean pages are released.
bool flush(FileObject* file, bool drop);
// Frees every page unwritten; false after reporting 2500 when that loses data.
bool discard(FileObject* file);

}  // namespace qf::file::cache
