#include "file/page_cache.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "file/memory_blocks.h"
#include "file/write_failure.h"
#include "frame/errors.h"

namespace qf::file::cache {

namespace {

std::uint16_t secondsNow() { return static_cast<std::uint16_t>(platform::tickCount() / 1000); }

int findPage(const FileObject* file, std::int64_t offset) {
  const PageCache* cache = file->cache;
  if (file->lastPage >= 0 && file->lastPage < cache->pagesInUse && cache->entries[file->lastPage].offset == offset) {
    return file->lastPage;
  }
  for (int i = 0; i < cache->pagesInUse; ++i) {
    if (cache->entries[i].offset == offset) return i;
  }
  return -1;
}

PageEntry* dirtyPageAt(PageCache* cache, std::int64_t offset) {
  for (int i = 0; i < cache->pagesInUse; ++i) {
    PageEntry& e = cache->entries[i];
    if (e.offset == offset && e.dirty) return &e;
  }
  return nullptr;
}

void noteWriteFailure(FileObject* file) {
  file->cache->ioError = kFileWrite;
  reportWriteFailure(*file);
}

constexpr const char* kChangesLost = "changes not on disk were lost";

// Writes the dirty pages [start, end) (cut at the logical size) in one call;
// they are clean only once the write succeeded.
bool writeRun(FileObject* file, std::int64_t start, std::int64_t end) {
  PageCache* cache = file->cache;
  std::int64_t cut = std::min(end, cache->logicalSize);
  // Pages beyond the logical end hold nothing to keep.
  for (std::int64_t at = std::max(start, cut / kPageSize * kPageSize); at < end; at += kPageSize) {
    if (at < cut) continue;
    if (PageEntry* page = dirtyPageAt(cache, at)) page->dirty = 0;
  }
  end = cut;
  if (end <= start) return true;
  std::uint8_t run[kCachePages * kPageSize];
  for (std::int64_t offset = start; offset < end; offset += kPageSize) {
    PageEntry* page = dirtyPageAt(cache, offset);
    std::memcpy(run + (offset - start), page->buffer,
                static_cast<std::size_t>(std::min<std::int64_t>(kPageSize, end - offset)));
  }
  std::size_t length = static_cast<std::size_t>(end - start);
  std::int64_t writtenEnd = std::max(cache->diskSize, end);
  if (start == 0 && cache->firstPageFilter != nullptr) {
    cache->firstPageFilter(run, std::min<std::size_t>(length, kPageSize), writtenEnd);
  }
  auto writePart = [&](std::int64_t from, std::int64_t to) {
    const auto n = static_cast<std::size_t>(to - from);
    return file->io->writeAt(file->handle, from, run + (from - start), n) == static_cast<std::int64_t>(n);
  };
  // A run that grows the file writes its new bytes first: a full disk that
  // refuses them then changes nothing that was on disk, and what part of
  // them it took goes again, so the file never ends in a piece of a record
  // that no count covers (readers that read to the end take it for one).
  const std::int64_t grows = std::clamp(cache->diskSize, start, end);
  if (grows < end && !writePart(grows, end)) {
    noteWriteFailure(file);  // first: it says the system's reason, which the cut would clear
    file->io->truncate(file->handle, cache->diskSize);
    return false;
  }
  cache->diskSize = std::max(cache->diskSize, end);
  if (grows > start && !writePart(start, grows)) {
    noteWriteFailure(file);
    return false;
  }
  cache->diskSize = writtenEnd;
  for (std::int64_t offset = start; offset < end; offset += kPageSize) dirtyPageAt(cache, offset)->dirty = 0;
  return true;
}

// Writes a dirty page back together with its dirty neighbours: sequential
// writes reach the disk in large pieces, and a page beyond the written part
// of the file goes with every dirty page below it, so no hole ever opens.
bool writeBackAround(FileObject* file, const PageEntry& page) {
  PageCache* cache = file->cache;
  if (!page.dirty) return true;
  std::int64_t start = page.offset;
  while (start >= kPageSize && dirtyPageAt(cache, start - kPageSize) != nullptr) start -= kPageSize;
  std::int64_t end = page.offset + kPageSize;
  while (dirtyPageAt(cache, end) != nullptr) end += kPageSize;
  return writeRun(file, start, end);
}

void freePage(PageEntry& entry) {
  releaseMemoryBlock(entry.buffer);
  entry.buffer = nullptr;
  entry.offset = -1;
  entry.dirty = 0;
}

// Free entries at the end of the table leave it, with any buffer they kept.
void trimFreeEntries(PageCache* cache) {
  while (cache->pagesInUse > 0 && cache->entries[cache->pagesInUse - 1].offset == -1) {
    freePage(cache->entries[--cache->pagesInUse]);
  }
}

std::uint8_t* usePage(FileObject* file, int i, bool dirty) {
  PageEntry& entry = file->cache->entries[i];
  entry.useTime = secondsNow();
  entry.useOrder = ++file->cache->uses;
  if (dirty) entry.dirty = 1;
  file->lastPage = i;
  return entry.buffer;
}

// The least recently used page (with cleanOnly, the least recently used
// clean one); -1 when there is none. Use times are 16-bit seconds, so they are
// compared as ages from now.
int leastRecentlyUsed(const PageCache* cache, bool cleanOnly) {
  std::uint16_t now = secondsNow();
  auto age = [&](const PageEntry& e) { return static_cast<std::uint16_t>(now - e.useTime); };
  int best = -1;
  for (int i = 0; i < cache->pagesInUse; ++i) {
    const PageEntry& candidate = cache->entries[i];
    if (cleanOnly && candidate.dirty) continue;
    if (best < 0) {
      best = i;
      continue;
    }
    const PageEntry& current = cache->entries[best];
    if (age(candidate) > age(current) || (age(candidate) == age(current) && candidate.useOrder < current.useOrder)) {
      best = i;
    }
  }
  return best;
}

// An entry for a new page: a free one, a new one while fewer than the limit
// are in use, else the least recently used, written back first when dirty.
// When that write fails the page stays (its data is still only here) and a
// clean page is taken instead. -1 when no entry can be had.
int takeEntry(FileObject* file) {
  PageCache* cache = file->cache;
  int slot = -1;
  for (int i = 0; i < cache->pagesInUse && slot < 0; ++i) {
    if (cache->entries[i].offset == -1) slot = i;
  }
  if (slot < 0 && cache->pagesInUse < kCachePages) {
    slot = cache->pagesInUse++;
    cache->entries[slot] = PageEntry{0, 0, 0, -1, nullptr};
  }
  if (slot < 0) {
    slot = leastRecentlyUsed(cache, false);
    if (slot >= 0 && !writeBackAround(file, cache->entries[slot])) slot = leastRecentlyUsed(cache, true);
    if (slot < 0) return -1;
  }
  PageEntry& entry = cache->entries[slot];
  entry.offset = -1;
  entry.dirty = 0;
  if (entry.buffer == nullptr) {
    entry.buffer = static_cast<std::uint8_t*>(allocateMemoryBlock(kPageSize + 10));
    if (entry.buffer == nullptr) return -1;
  }
  return slot;
}

// The page holding `offset`, read from disk on a miss; -1 when it cannot be had.
int lookupPage(FileObject* file, std::int64_t offset) {
  int found = findPage(file, offset);
  if (found >= 0) return found;
  int slot = takeEntry(file);
  if (slot < 0) return -1;
  PageEntry& entry = file->cache->entries[slot];
  // Nothing beyond the logical end is valid on disk: such pages start empty.
  std::int64_t expected = std::clamp<std::int64_t>(file->cache->logicalSize - offset, 0, kPageSize);
  std::int64_t got = expected > 0 ? file->io->readAt(file->handle, offset, entry.buffer, kPageSize) : 0;
  // Bytes of the file the disk did not give: never filled in with zeros.
  if (got < std::min(expected, file->cache->diskSize - offset)) {
    reportCode(kFileRead);
    entry.offset = -1;
    return -1;
  }
  std::memset(entry.buffer + got, 0, kPageSize - static_cast<std::size_t>(got));
  entry.offset = offset;
  return slot;
}

// A read that will need several pages none of which is cached reads them in
// one call and files each page in the cache.
constexpr int kReadRunPages = 16;
void readRunAhead(FileObject* file, std::int64_t page, std::int64_t end) {
  int pages = 0;
  while (pages < kReadRunPages && page + pages * kPageSize < end && findPage(file, page + pages * kPageSize) < 0) ++pages;
  if (pages < 2) return;
  std::uint8_t run[kReadRunPages * kPageSize];
  std::int64_t got = file->io->readAt(file->handle, page, run, static_cast<std::size_t>(pages) * kPageSize);
  if (got <= 0) return;
  // Only pages the disk gave whole, or up to the end of what it holds, are
  // kept: the rest are read again page by page, where a short read is an error.
  bool reachedEnd = page + got >= file->cache->diskSize;
  for (int k = 0; k < pages && ((k + 1) * kPageSize <= got || (reachedEnd && k * kPageSize < got)); ++k) {
    int slot = takeEntry(file);
    if (slot < 0) return;
    PageEntry& entry = file->cache->entries[slot];
    std::size_t have = static_cast<std::size_t>(std::min<std::int64_t>(kPageSize, got - k * kPageSize));
    std::memcpy(entry.buffer, run + k * kPageSize, have);
    std::memset(entry.buffer + have, 0, kPageSize - have);
    entry.offset = page + k * kPageSize;
    usePage(file, slot, false);
  }
}

void dropPagesFrom(PageCache* cache, std::int64_t size) {
  for (int i = 0; i < cache->pagesInUse; ++i) {
    PageEntry& entry = cache->entries[i];
    if (entry.offset != -1 && entry.offset >= size) freePage(entry);
  }
}

// A file owing pages to the disk takes a write only once they are written,
// and one that lost data none until it is closed.
bool takesWrites(FileObject* file) {
  PageCache* cache = file->cache;
  if (cache->dataLost) {
    reportWriteFailure(*file, kChangesLost);
    return false;
  }
  return cache->ioError == 0 || flush(file, false);
}

// Whether [offset, offset + count) can bypass the cache: none of its pages
// is cached, the disk holds all of it, and it stays clear of the first page
// (which goes to disk through its filter).
bool besideCache(const FileObject* file, std::int64_t offset, std::size_t count) {
  const PageCache* cache = file->cache;
  const std::int64_t end = offset + static_cast<std::int64_t>(count);
  if (count == 0 || offset < kPageSize || end > cache->diskSize || end > cache->logicalSize) return false;
  for (std::int64_t page = offset / kPageSize * kPageSize; page < end; page += kPageSize) {
    if (findPage(file, page) >= 0) return false;
  }
  return true;
}

}  // namespace

std::int64_t readBeside(FileObject* file, std::int64_t offset, void* buffer, std::size_t count) {
  file->position = offset;
  if (!besideCache(file, offset, count)) return read(file, buffer, count);
  std::int64_t got = file->io->readAt(file->handle, offset, buffer, count);
  if (got != static_cast<std::int64_t>(count)) {
    // The disk holds these bytes: fewer would pass for the end of the file.
    reportCode(kFileRead);
    return -1;
  }
  file->position += got;
  return got;
}

std::int64_t writeBeside(FileObject* file, std::int64_t offset, const void* buffer, std::size_t count) {
  file->position = offset;
  PageCache* cache = file->cache;
  // A file with a standing write error takes its writes the cache's way.
  if (cache->ioError != 0 || cache->dataLost || !besideCache(file, offset, count)) return write(file, buffer, count);
  std::int64_t put = file->io->writeAt(file->handle, offset, buffer, count);
  if (put != static_cast<std::int64_t>(count)) {
    // The caller keeps its page changed and writes it again; nothing of the
    // cache's is owed to the disk because of it.
    reportWriteFailure(*file);
    return -1;
  }
  file->position += put;
  return put;
}

PageCache* create(FileObject* file) {
  auto* cache = static_cast<PageCache*>(allocateMemoryBlock(sizeof(PageCache)));
  if (cache == nullptr) return nullptr;
  std::memset(cache->entries, 0xFF, sizeof cache->entries);
  for (PageEntry& entry : cache->entries) entry.buffer = nullptr;
  cache->pagesInUse = 0;
  cache->pageSize = kPageSize;
  cache->logicalSize = std::max<std::int64_t>(0, file->io->size(file->handle));
  cache->diskSize = cache->logicalSize;
  cache->useCount = 1;
  cache->firstPageFilter = nullptr;
  cache->ioError = 0;
  cache->dataLost = false;
  return cache;
}

void destroy(PageCache* cache) {
  for (int i = 0; i < cache->pagesInUse; ++i) releaseMemoryBlock(cache->entries[i].buffer);
  releaseMemoryBlock(cache);
}

std::int64_t read(FileObject* file, void* buffer, std::size_t count) {
  PageCache* cache = file->cache;
  std::int64_t end = std::min<std::int64_t>(cache->logicalSize, file->position + static_cast<std::int64_t>(count));
  std::int64_t done = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (file->position < end) {
    std::int64_t page = file->position / kPageSize * kPageSize;
    if (end - page > kPageSize && findPage(file, page) < 0) readRunAhead(file, page, end);
    // Fewer bytes would pass for the end of the file.
    int slot = lookupPage(file, page);
    if (slot < 0) return -1;
    const std::uint8_t* data = usePage(file, slot, false);
    std::size_t within = static_cast<std::size_t>(file->position - page);
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(kPageSize - within, end - file->position));
    std::memcpy(out + done, data + within, n);
    done += n;
    file->position += n;
  }
  return done;
}

std::int64_t write(FileObject* file, const void* buffer, std::size_t count) {
  PageCache* cache = file->cache;
  if (!takesWrites(file)) return -1;
  if (count == 0) {
    cache->logicalSize = file->position;
    dropPagesFrom(cache, cache->logicalSize);
    return flush(file, false) ? 0 : -1;
  }
  // A write lands whole or not at all: the bytes it replaced are kept until
  // its last page was had, so that a page that cannot be had (its eviction
  // failed) leaves no part of a record behind to reach the disk later.
  const std::int64_t start = file->position;
  const std::int64_t sizeBefore = cache->logicalSize;
  std::vector<std::uint8_t> replaced;
  replaced.reserve(count);
  std::int64_t done = 0;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  while (done < static_cast<std::int64_t>(count)) {
    std::int64_t page = file->position / kPageSize * kPageSize;
    int slot = lookupPage(file, page);
    if (slot < 0) break;
    std::uint8_t* data = usePage(file, slot, true);
    std::size_t within = static_cast<std::size_t>(file->position - page);
    std::size_t n = std::min<std::size_t>(kPageSize - within, count - static_cast<std::size_t>(done));
    replaced.insert(replaced.end(), data + within, data + within + n);
    std::memcpy(data + within, in + done, n);
    done += n;
    file->position += n;
    cache->logicalSize = std::max(cache->logicalSize, file->position);
  }
  if (done == static_cast<std::int64_t>(count)) return done;
  for (std::int64_t at = start; at < start + done;) {
    std::int64_t page = at / kPageSize * kPageSize;
    int slot = lookupPage(file, page);
    if (slot < 0) break;  // said by the lookup; what stays is reported already
    std::uint8_t* data = usePage(file, slot, true);
    std::size_t within = static_cast<std::size_t>(at - page);
    std::size_t n = std::min<std::size_t>(kPageSize - within, static_cast<std::size_t>(start + done - at));
    std::memcpy(data + within, replaced.data() + (at - start), n);
    at += static_cast<std::int64_t>(n);
  }
  cache->logicalSize = sizeBefore;
  file->position = start;
  return -1;
}

bool flush(FileObject* file, bool drop) {
  PageCache* cache = file->cache;
  bool ok = true;
  // Shrunk files lose their tail first, so that what follows writes only
  // what belongs to the file.
  if (cache->diskSize > cache->logicalSize) {
    if (file->io->truncate(file->handle, cache->logicalSize)) {
      cache->diskSize = cache->logicalSize;
    } else {
      noteWriteFailure(file);
      ok = false;
    }
  }
  // Dirty pages in ascending order, in runs, the first page last: by then
  // everything it describes is written. A failure stops the flush, so that
  // no page beyond a failed one lands on disk and leaves a hole.
  auto lowestDirty = [&](std::int64_t from) -> const PageEntry* {
    const PageEntry* best = nullptr;
    for (int i = 0; i < cache->pagesInUse; ++i) {
      const PageEntry& e = cache->entries[i];
      if (e.offset >= from && e.dirty && (best == nullptr || e.offset < best->offset)) best = &e;
    }
    return best;
  };
  std::int64_t from = kPageSize;
  while (ok) {
    const PageEntry* page = lowestDirty(from);
    if (page == nullptr) break;
    std::int64_t end = page->offset + kPageSize;
    while (dirtyPageAt(cache, end) != nullptr && end - page->offset < kCachePages * kPageSize) end += kPageSize;
    from = end;
    ok = writeRun(file, page->offset, end);
  }
  // Even after a failure the first page is written when that opens no hole:
  // the header then counts what did reach the disk.
  if (dirtyPageAt(cache, 0) != nullptr && (ok || cache->diskSize >= kPageSize)) {
    ok = writeRun(file, 0, kPageSize) && ok;
  }
  if (ok && cache->dataLost) {
    reportWriteFailure(*file, kChangesLost);
    ok = false;
  }
  if (ok) cache->ioError = 0;
  // Pages beyond the logical size hold nothing of the file; a dirty page
  // below it is never freed here, whatever was asked.
  for (int i = 0; i < cache->pagesInUse; ++i) {
    PageEntry& entry = cache->entries[i];
    if (entry.offset == -1) continue;
    if (entry.offset >= cache->logicalSize || (drop && !entry.dirty)) freePage(entry);
  }
  trimFreeEntries(cache);
  return ok;
}

bool discard(FileObject* file) {
  PageCache* cache = file->cache;
  // What the file was to hold beyond the disk, or short of it, is lost too.
  bool lost = cache->logicalSize != cache->diskSize;
  for (int i = 0; i < cache->pagesInUse; ++i) {
    PageEntry& entry = cache->entries[i];
    if (entry.offset != -1 && entry.dirty && entry.offset < cache->logicalSize) lost = true;
    freePage(entry);
  }
  cache->pagesInUse = 0;
  // From now on the file is what the disk holds.
  cache->logicalSize = cache->diskSize;
  if (!lost) return true;
  cache->dataLost = true;
  cache->ioError = kFileWrite;
  reportWriteFailure(*file, kChangesLost);
  return false;
}

}  // namespace qf::file::cache
