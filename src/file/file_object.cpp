#include "file/file_object.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/driver_state.h"
#include "frame/errors.h"
#include "file/file_names.h"
#include "file/memory_blocks.h"

namespace qf::file {

namespace {

FileObject* gOpenFiles = nullptr;

bool isListed(const FileObject* file) {
  for (FileObject* f = gOpenFiles; f != nullptr; f = f->next) {
    if (f == file) return true;
  }
  return false;
}

std::uint16_t secondsNow() { return static_cast<std::uint16_t>(platform::tickCount() / 1000); }

// ----------------------------------------------------------------- page cache

PageCache* newCache(platform::FileHandle handle) {
  auto* cache = static_cast<PageCache*>(allocateMemoryBlock(sizeof(PageCache)));
  if (cache == nullptr) return nullptr;
  std::memset(cache->entries, 0xFF, sizeof cache->entries);
  cache->pagesInUse = 0;
  cache->pageSize = kPageSize;
  cache->logicalSize = std::max<std::int64_t>(0, platform::fileSize(handle));
  cache->useCount = 1;
  return cache;
}

// Writes a dirty page back, cut at the logical size.
bool writeBack(FileObject* file, PageEntry& entry) {
  PageCache* cache = file->cache;
  if (!entry.dirty) return true;
  entry.dirty = 0;
  if (entry.offset >= cache->logicalSize) return true;
  std::size_t length = static_cast<std::size_t>(std::min<std::int64_t>(kPageSize, cache->logicalSize - entry.offset));
  return platform::writeAt(file->handle, entry.offset, entry.buffer, length) == static_cast<std::int64_t>(length);
}

// Writes a dirty page back together with the dirty pages next to it, so that
// sequential writes reach the disk in large pieces rather than page by page.
bool writeBackRun(FileObject* file, int victim) {
  PageCache* cache = file->cache;
  PageEntry& first = cache->entries[victim];
  if (!first.dirty) return true;
  auto dirtyAt = [&](std::int64_t offset) -> PageEntry* {
    for (int i = 0; i < cache->pagesInUse; ++i) {
      PageEntry& e = cache->entries[i];
      if (e.offset == offset && e.dirty) return &e;
    }
    return nullptr;
  };
  std::int64_t start = first.offset;
  while (start >= kPageSize && dirtyAt(start - kPageSize) != nullptr) start -= kPageSize;
  std::int64_t end = first.offset + kPageSize;
  while (dirtyAt(end) != nullptr) end += kPageSize;
  end = std::min(end, cache->logicalSize);
  if (end - start <= kPageSize) return writeBack(file, first);
  std::uint8_t run[kCachePages * kPageSize];
  for (std::int64_t offset = start; offset < end; offset += kPageSize) {
    PageEntry* page = dirtyAt(offset);
    std::memcpy(run + (offset - start), page->buffer, static_cast<std::size_t>(std::min<std::int64_t>(kPageSize, end - offset)));
    page->dirty = 0;
  }
  std::size_t length = static_cast<std::size_t>(end - start);
  if (first.offset >= end) first.dirty = 0;  // beyond the logical end: nothing to keep
  return platform::writeAt(file->handle, start, run, length) == static_cast<std::int64_t>(length);
}

void freePage(PageEntry& entry) {
  releaseMemoryBlock(entry.buffer);
  entry.buffer = nullptr;
  entry.offset = -1;
  entry.dirty = 0;
}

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

std::uint8_t* usePage(FileObject* file, int i, bool dirty) {
  PageEntry& entry = file->cache->entries[i];
  entry.useTime = secondsNow();
  entry.useOrder = ++file->cache->uses;
  if (dirty) entry.dirty = 1;
  file->lastPage = i;
  return entry.buffer;
}

// An entry for a new page: a free one, a new one while fewer than the limit
// are in use, else the least recently used (written back first when dirty).
// Its buffer is allocated; -1 when memory runs out.
int takeEntry(FileObject* file) {
  PageCache* cache = file->cache;
  int slot = -1;
  for (int i = 0; i < cache->pagesInUse && slot < 0; ++i) {
    if (cache->entries[i].offset == -1) slot = i;
  }
  if (slot < 0 && cache->pagesInUse < kCachePages) {
    slot = cache->pagesInUse++;
    cache->entries[slot].buffer = nullptr;
    cache->entries[slot].offset = -1;
    cache->entries[slot].dirty = 0;
  }
  if (slot < 0) {
    // The least recently used page: oldest second first, then oldest use.
    // Use times are 16-bit seconds, so they are compared as ages from now.
    std::uint16_t now = secondsNow();
    auto age = [&](const PageEntry& e) { return static_cast<std::uint16_t>(now - e.useTime); };
    slot = 0;
    for (int i = 1; i < kCachePages; ++i) {
      const PageEntry& candidate = cache->entries[i];
      const PageEntry& best = cache->entries[slot];
      if (age(candidate) > age(best) || (age(candidate) == age(best) && candidate.useOrder < best.useOrder)) slot = i;
    }
    writeBackRun(file, slot);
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

// The page holding `offset` (a multiple of the page size), read from disk on
// a miss; null when memory runs out.
std::uint8_t* lookupPage(FileObject* file, std::int64_t offset, bool dirty) {
  int found = findPage(file, offset);
  if (found >= 0) return usePage(file, found, dirty);
  int slot = takeEntry(file);
  if (slot < 0) return nullptr;
  PageEntry& entry = file->cache->entries[slot];
  // Nothing beyond the logical end is valid on disk: such pages start empty.
  std::int64_t got =
      offset < file->cache->logicalSize ? platform::readAt(file->handle, offset, entry.buffer, kPageSize) : 0;
  if (got < 0) got = 0;
  std::memset(entry.buffer + got, 0, kPageSize - static_cast<std::size_t>(got));
  entry.offset = offset;
  return usePage(file, slot, dirty);
}

// A read that will need several pages none of which is cached reads them in
// one call and files each page in the cache.
constexpr int kReadRunPages = 16;
void readRunAhead(FileObject* file, std::int64_t page, std::int64_t end) {
  int pages = 0;
  while (pages < kReadRunPages && page + pages * kPageSize < end && findPage(file, page + pages * kPageSize) < 0) ++pages;
  if (pages < 2) return;
  std::uint8_t run[kReadRunPages * kPageSize];
  std::int64_t got = platform::readAt(file->handle, page, run, static_cast<std::size_t>(pages) * kPageSize);
  if (got <= 0) return;
  for (int k = 0; k < pages && k * kPageSize < got; ++k) {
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
    if (cache->entries[i].offset != -1 && cache->entries[i].offset >= size) freePage(cache->entries[i]);
  }
}

std::int64_t cachedRead(FileObject* file, void* buffer, std::size_t count) {
  PageCache* cache = file->cache;
  std::int64_t end = std::min<std::int64_t>(cache->logicalSize, file->position + static_cast<std::int64_t>(count));
  std::int64_t done = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (file->position < end) {
    std::int64_t page = file->position / kPageSize * kPageSize;
    if (end - page > kPageSize && findPage(file, page) < 0) readRunAhead(file, page, end);
    std::uint8_t* data = lookupPage(file, page, false);
    if (data == nullptr) break;
    std::size_t within = static_cast<std::size_t>(file->position - page);
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(kPageSize - within, end - file->position));
    std::memcpy(out + done, data + within, n);
    done += n;
    file->position += n;
  }
  return done;
}

std::int64_t cachedWrite(FileObject* file, const void* buffer, std::size_t count) {
  PageCache* cache = file->cache;
  if (count == 0) {
    cache->logicalSize = file->position;
    dropPagesFrom(cache, cache->logicalSize);
    return fileFlush(file, false) ? 0 : -1;
  }
  std::int64_t done = 0;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  while (done < static_cast<std::int64_t>(count)) {
    std::int64_t page = file->position / kPageSize * kPageSize;
    std::uint8_t* data = lookupPage(file, page, true);
    if (data == nullptr) break;
    std::size_t within = static_cast<std::size_t>(file->position - page);
    std::size_t n = std::min<std::size_t>(kPageSize - within, count - static_cast<std::size_t>(done));
    std::memcpy(data + within, in + done, n);
    done += n;
    file->position += n;
    cache->logicalSize = std::max(cache->logicalSize, file->position);
  }
  return done;
}

// ----------------------------------------------------------------- objects

PageCache* cacheOfPath(const char* path) {
  for (FileObject* f = gOpenFiles; f != nullptr; f = f->next) {
    if (f->cache != nullptr && samePath(f->path, path)) return f->cache;
  }
  return nullptr;
}

platform::OpenResult openHandle(const char* path, std::uint32_t flags) {
  platform::FileAccess access = (flags & kLayerReadWrite) ? platform::FileAccess::readWrite : platform::FileAccess::readOnly;
  platform::FileShare share = (flags & kLayerShareAll) ? platform::FileShare::shared : platform::FileShare::exclusive;
  platform::FileCreate create = (flags & kLayerCreateNewOnly) ? platform::FileCreate::createNew
                                : (flags & kLayerCreate)      ? platform::FileCreate::createAlways
                                                             : platform::FileCreate::openExisting;
  if (create != platform::FileCreate::openExisting) access = platform::FileAccess::readWrite;
  return platform::openFile(path, access, share, create);
}

}  // namespace

std::uint32_t currentTaskWord() {
  TaskContext* task = host() != nullptr ? currentTask() : nullptr;
  return task != nullptr ? task->taskId : 0;
}

bool fileExistsNamed(const char* name) { return platform::fileExists(name); }

FileObject* layerOpen(const char* oemName, std::uint32_t flags) {
  if (flags & kLayerProbe) return platform::fileExists(oemName) ? nullptr : kNoFile;
  char path[kPathCapacity];
  if (!platform::fullPath(oemName, path, sizeof path)) return kNoFile;
  std::uint32_t task = currentTaskWord();
  if (!(flags & (kLayerCreate | kLayerCreateNewOnly))) {
    for (FileObject* f = gOpenFiles; f != nullptr; f = f->next) {
      if (f->task == task && f->flags == flags && samePath(f->path, path)) {
        ++f->useCount;
        if (f->cache != nullptr) ++f->cache->useCount;
        return f;
      }
    }
  }
  platform::OpenResult opened = openHandle(path, flags);
  if (opened.handle == platform::kInvalidFile) return kNoFile;
  auto* file = static_cast<FileObject*>(allocateMemoryBlock(sizeof(FileObject)));
  if (file == nullptr) {
    platform::closeFile(opened.handle);
    return kNoFile;
  }
  std::memcpy(file->path, path, sizeof path);
  file->flags = flags;
  file->mode = (flags & kLayerShareAll) ? kDirectMode : kCachedMode;
  file->useCount = 1;
  file->handle = opened.handle;
  file->task = task;
  file->position = 0;
  file->lastPage = -1;
  if (file->mode == kCachedMode) {
    file->cache = cacheOfPath(path);
    if (file->cache != nullptr) {
      ++file->cache->useCount;
    } else if ((file->cache = newCache(opened.handle)) == nullptr) {
      platform::closeFile(opened.handle);
      releaseMemoryBlock(file);
      return kNoFile;
    }
  }
  file->next = gOpenFiles;
  gOpenFiles = file;
  return file;
}

FileObject* openFile(const char* name, int mode, char* fullPathOut) {
  char oemName[kPathCapacity];
  std::size_t length = strnlen(name, kPathCapacity - 1);
  platform::ansiToOem(name, oemName, length);
  oemName[length] = '\0';
  const char* osName = oemName[0] != '\0' ? oemName : name;
  bool silent = (mode & kOpenSilent) != 0;
  std::uint32_t access = (mode & kOpenReadOnly) ? 0u : static_cast<std::uint32_t>(kLayerReadWrite);
  std::uint32_t flags;
  std::uint16_t error = kFileCreate;
  switch (mode & 7) {
    case kOpenShared:
      flags = access | kLayerShareAll;
      error = kFileOpen;
      break;
    case kOpenCreateNew:
      flags = kLayerReadWrite | kLayerCreate | kLayerExclusive | kLayerCreateNewOnly;
      break;
    case kOpenCreateReplace:
      flags = kLayerReadWrite | kLayerCreate;
      break;
    case kOpenExclusive:
      flags = access | kLayerExclusive;
      error = kFileOpen;
      break;
    default:
      flags = static_cast<std::uint32_t>(mode);
      break;
  }
  FileObject* file = layerOpen(osName, flags);
  if (!isOpenFile(file)) {
    if (!silent) reportError(error, name);
    return kNoFile;
  }
  if (fullPathOut != nullptr) std::memcpy(fullPathOut, file->path, kPathCapacity);
  return file;
}

std::int64_t fileSeek(FileObject* file, std::int64_t distance, int method) {
  std::int64_t base = method == 1 ? file->position : method == 2 ? fileSizeOf(file) : 0;
  std::int64_t position = base + distance;
  file->position = position < 0 ? 0 : position;
  return file->position;
}

std::int64_t fileRead(FileObject* file, void* buffer, std::size_t count) {
  if (file->mode == kCachedMode) return cachedRead(file, buffer, count);
  std::int64_t got = platform::readAt(file->handle, file->position, buffer, count);
  if (got > 0) file->position += got;
  return got;
}

std::int64_t fileWrite(FileObject* file, const void* buffer, std::size_t count) {
  if (file->mode == kCachedMode) return cachedWrite(file, buffer, count);
  if (count == 0) return platform::truncateFile(file->handle, file->position) ? 0 : -1;
  std::int64_t put = platform::writeAt(file->handle, file->position, buffer, count);
  if (put > 0) file->position += put;
  return put;
}

bool fileFlush(FileObject* file, bool drop) {
  PageCache* cache = file->cache;
  if (cache == nullptr) return true;
  bool ok = true;
  for (int i = 0; i < cache->pagesInUse; ++i) {
    PageEntry& entry = cache->entries[i];
    if (entry.offset == -1) continue;
    if (!writeBack(file, entry)) ok = false;
    if (drop || entry.offset >= cache->logicalSize) freePage(entry);
  }
  if (platform::fileSize(file->handle) > cache->logicalSize) {
    ok = platform::truncateFile(file->handle, cache->logicalSize) && ok;
  }
  if (drop) cache->pagesInUse = 0;
  return ok;
}

int fileClose(FileObject* file) {
  if (!isOpenFile(file) || !isListed(file)) return -1;
  int result = 0;
  if (file->cache != nullptr && --file->cache->useCount <= 0) {
    if (!fileFlush(file, true)) result = -1;
    releaseMemoryBlock(file->cache);
    file->cache = nullptr;
  }
  if (--file->useCount > 0) return result;
  // Other objects of the path may still use the cache; they flush it last.
  if (file->cache != nullptr && !fileFlush(file, false)) result = -1;
  platform::closeFile(file->handle);
  for (FileObject** link = &gOpenFiles; *link != nullptr; link = &(*link)->next) {
    if (*link == file) {
      *link = file->next;
      break;
    }
  }
  releaseMemoryBlock(file);
  return result;
}

std::int64_t fileSizeOf(FileObject* file) {
  if (file->mode == kCachedMode && file->cache != nullptr) return file->cache->logicalSize;
  return platform::fileSize(file->handle);
}

namespace {
constexpr std::size_t kChunk = 65520;

bool currentTableReadOnly() {
  TaskContext* task = host() != nullptr ? currentTask() : nullptr;
  if (task == nullptr || task->workAreaTable == nullptr || task->currentArea >= kWorkAreaCount) return false;
  WORKAREA* wa = task->workAreaTable[task->currentArea].area;
  return wa != nullptr && wa->dbfArea != nullptr && wa->dbfArea->readOnly;
}
}  // namespace

std::int64_t readChunked(FileObject* file, void* buffer, std::size_t count) {
  std::size_t done = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (done < count) {
    std::size_t n = std::min(kChunk, count - done);
    std::int64_t got = fileRead(file, out + done, n);
    if (got < 0) {
      reportCode(kFileRead);
      return -1;
    }
    done += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < n) break;
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t writeChunked(FileObject* file, const void* buffer, std::size_t count) {
  if (currentTableReadOnly()) return 0;
  std::size_t done = 0;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  while (done < count) {
    std::size_t n = std::min(kChunk, count - done);
    std::int64_t put = fileWrite(file, in + done, n);
    if (put != static_cast<std::int64_t>(n)) {
      reportCode(kFileWrite);
      return put < 0 ? static_cast<std::int64_t>(done) : static_cast<std::int64_t>(done) + put;
    }
    done += n;
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t readAt(FileObject* file, std::int64_t offset, void* buffer, std::size_t count) {
  if (fileSeek(file, offset, 0) != offset) return -1;
  return fileRead(file, buffer, count);
}

std::int64_t writeAt(FileObject* file, std::int64_t offset, const void* buffer, std::size_t count) {
  if (fileSeek(file, offset, 0) != offset) return -1;
  return fileWrite(file, buffer, count);
}

bool deleteNamedFile(const char* name) {
  char oemName[kPathCapacity];
  std::size_t length = strnlen(name, kPathCapacity - 1);
  platform::ansiToOem(name, oemName, length);
  oemName[length] = '\0';
  return platform::deleteFile(oemName);
}

FileObject* createTemporaryFile(char* name) {
  std::size_t prefixEnd = strnlen(name, kPathCapacity - 8);
  platform::LocalTime now = platform::localTime();
  std::uint32_t stamp = static_cast<std::uint32_t>(((now.day * 24 + now.hour) * 60 + now.minute) * 60 + now.second);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(name + prefixEnd, 7, "%06u", static_cast<unsigned>((stamp + attempt) % 1000000));
    FileObject* file = openFile(name, kOpenCreateNew | kOpenSilent);
    if (isOpenFile(file)) return file;
  }
  reportError(kFileCreate, name);
  return kNoFile;
}

// ----------------------------------------------------------------- sequential reader

SequentialReader::SequentialReader(FileObject* file, std::int64_t start, std::size_t bufferSize)
    : file_(file), capacity_(std::max<std::size_t>(kPageSize, bufferSize / kPageSize * kPageSize)), position_(start) {
  buffer_ = static_cast<std::uint8_t*>(allocateMemoryBlock(capacity_));
  bufferStart_ = start / kPageSize * kPageSize;
}

SequentialReader::~SequentialReader() { releaseMemoryBlock(buffer_); }

std::size_t SequentialReader::read(void* out, std::size_t count) {
  if (buffer_ == nullptr) return 0;
  std::size_t done = 0;
  auto* target = static_cast<std::uint8_t*>(out);
  while (done < count) {
    std::int64_t within = position_ - bufferStart_;
    if (within < 0 || within >= static_cast<std::int64_t>(filled_)) {
      bufferStart_ = position_ / kPageSize * kPageSize;
      std::int64_t got = readAt(file_, bufferStart_, buffer_, capacity_);
      filled_ = got > 0 ? static_cast<std::size_t>(got) : 0;
      within = position_ - bufferStart_;
      if (within >= static_cast<std::int64_t>(filled_)) break;
    }
    std::size_t n = std::min(count - done, filled_ - static_cast<std::size_t>(within));
    std::memcpy(target + done, buffer_ + within, n);
    done += n;
    position_ += static_cast<std::int64_t>(n);
  }
  return done;
}

}  // namespace qf::file
