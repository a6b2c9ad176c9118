/*
 * Keeps the process-wide list of open file objects and carries opens, reads, writes, locks and
 * closes to the system. openFile turns a caller mode into layer flags and openObject either reuses
 * a listed object or creates one. From then on the object's mode picks the route: shared files go
 * straight through their I/O table at the object's own position, other files through a page cache
 * that objects of the same path share. Use counts on both object and cache decide when a close
 * really flushes, destroys and unlinks. The chunked, positioned and sequential routines build on
 * fileSeek, fileRead and fileWrite.
 */
#include "file/file_object.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/driver_state.h"
#include "frame/errors.h"
#include "file/file_names.h"
#include "file/memory_blocks.h"
#include "file/page_cache.h"
#include "file/write_failure.h"

namespace qf::file {

namespace {

FileObject* gOpenFiles = nullptr;

// Compares addresses without reading through `file`, so fileClose can test a pointer whose object
// may already be released.
bool isListed(const FileObject* file) {
  for (FileObject* f = gOpenFiles; f != nullptr; f = f->next) {
    if (f == file) return true;
  }
  return false;
}

// ----------------------------------------------------------------- objects

PageCache* cacheOfPath(const char* path) {
  // Task and flags are not compared: two objects of one path with different access must still see
  // the same pages, or one would overwrite the other's changes.
  for (FileObject* f = gOpenFiles; f != nullptr; f = f->next) {
    if (f->cache != nullptr && samePath(f->path, path)) return f->cache;
  }
  return nullptr;
}

platform::OpenResult openHandle(const char* path, std::uint32_t flags) {
  platform::FileAccess access = (flags & kLayerReadWrite) ? platform::FileAccess::readWrite : platform::FileAccess::readOnly;
  // The absence of kLayerShareAll is what makes an open exclusive; kLayerExclusive is not tested.
  // kOpenCreateReplace passes neither flag and so opens exclusively.
  platform::FileShare share = (flags & kLayerShareAll) ? platform::FileShare::shared : platform::FileShare::exclusive;
  platform::FileCreate create = (flags & kLayerCreateNewOnly) ? platform::FileCreate::createNew
                                : (flags & kLayerCreate)      ? platform::FileCreate::createAlways
                                                             : platform::FileCreate::openExisting;
  if (create != platform::FileCreate::openExisting) access = platform::FileAccess::readWrite;
  return platform::openFile(path, access, share, create);
}

}  // namespace

namespace {

// A caller's name as the file system takes it (OEM on Windows), cut to fit.
void systemNameOf(const char* name, char* out) {
  // The conversion is given the length without a terminator and the terminator goes at that same
  // index, so 255 bytes at most leave room for it.
  std::size_t length = strnlen(name, kPathCapacity - 1);
  platform::fileNameToSystem(name, out, length);
  out[length] = '\0';
}

}  // namespace

// Objects opened while there is no host or no current task carry 0, and so match one another when
// openObject looks for one to reuse.
std::uint32_t currentTaskWord() {
  TaskContext* task = host() != nullptr ? currentTask() : nullptr;
  return task != nullptr ? task->taskId : 0;
}

bool fileExistsNamed(const char* name) {
  char systemName[kPathCapacity];
  systemNameOf(name, systemName);
  return platform::fileExists(systemName);
}

namespace {

// layerOpen, and why the system refused the open (`other` when it was not the system).
FileObject* openObject(const char* oemName, std::uint32_t flags, platform::OpenError& why) {
  why = platform::OpenError::other;
  // A probe opens nothing: null means the file exists and kNoFile that it does not, so the null
  // result must not be used as an object.
  if (flags & kLayerProbe) return platform::fileExists(oemName) ? nullptr : kNoFile;
  char path[kPathCapacity];
  if (!platform::fullPath(oemName, path, sizeof path)) return kNoFile;
  std::uint32_t task = currentTaskWord();
  // Creating opens skip the search because they must reach the system to replace the file or fail
  // on a taken name. For the rest, task, flags and path must all match; the object and its cache
  // then each gain a use, which fileClose takes back one by one.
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
  if (opened.handle == platform::kInvalidFile) {
    why = opened.error;
    return kNoFile;
  }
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
  file->io = &ioForNewFiles();
  file->cache = nullptr;
  if (file->mode == kCachedMode) {
    // Joining an existing cache costs one use. A new one is created from this object, so the
    // handle, path and I/O table are filled in before this point.
    file->cache = cacheOfPath(path);
    if (file->cache != nullptr) {
      ++file->cache->useCount;
    } else if ((file->cache = cache::create(file)) == nullptr) {
      platform::closeFile(opened.handle);
      releaseMemoryBlock(file);
      return kNoFile;
    }
  }
  // Linking comes last, so the failure paths above can release the object without taking it off
  // the list.
  file->next = gOpenFiles;
  gOpenFiles = file;
  return file;
}

// Why the last open that failed was refused, for callers that open silently
// and report themselves.
platform::OpenError gLastRefusal = platform::OpenError::none;

// What 1800 adds to the file's name: why the system would not open it.
const char* openRefusal(platform::OpenError why) {
  switch (why) {
    case platform::OpenError::notFound:
      return " (missing)";
    case platform::OpenError::sharingViolation:
      return " (locked by another process)";
    case platform::OpenError::accessDenied:
      return " (access refused)";
    default:
      return "";
  }
}

}  // namespace

const char* lastOpenRefusal() { return openRefusal(gLastRefusal); }

// Drops the refusal reason: lastOpenRefusal keeps answering for openFile's last failure.
FileObject* layerOpen(const char* oemName, std::uint32_t flags) {
  platform::OpenError why;
  return openObject(oemName, flags, why);
}

FileObject* openFile(const char* name, int mode, char* fullPathOut) {
  char oemName[kPathCapacity];
  systemNameOf(name, oemName);
  const char* osName = oemName[0] != '\0' ? oemName : name;
  bool silent = (mode & kOpenSilent) != 0;
  std::uint32_t access = (mode & kOpenReadOnly) ? 0u : static_cast<std::uint32_t>(kLayerReadWrite);
  std::uint32_t flags;
  std::uint16_t error = kFileCreate;
  // The low three bits choose the case, the silent and read-only bits having been read above. Mode
  // 20 (exclusive and read-only) gives 20 & 7 = 4, access 0 and flags 16.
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
  platform::OpenError why;
  FileObject* file = openObject(osName, flags, why);
  if (!isOpenFile(file)) {
    // Stored before the silent return, since silent callers are the ones that ask for it later. A
    // successful open does not reset it.
    gLastRefusal = why;
    if (silent) return kNoFile;
    if (error != kFileOpen) {
      reportError(error, name);
      return kNoFile;
    }
    // The longest refusal text has 28 characters, so a 255-character name with it and the
    // terminator needs 284 of the 288 bytes; snprintf cuts anything longer.
    char text[kPathCapacity + 32];
    std::snprintf(text, sizeof text, "%s%s", name, openRefusal(why));
    reportError(error, text);
    return kNoFile;
  }
  if (fullPathOut != nullptr) std::memcpy(fullPathOut, file->path, kPathCapacity);
  return file;
}

std::int64_t fileSeek(FileObject* file, std::int64_t distance, int method) {
  // A position before the start becomes 0: from position 100, a distance of -150 gives 0.
  // Positions past the end are accepted.
  std::int64_t base = method == 1 ? file->position : method == 2 ? fileSizeOf(file) : 0;
  std::int64_t position = base + distance;
  file->position = position < 0 ? 0 : position;
  return file->position;
}

std::int64_t fileRead(FileObject* file, void* buffer, std::size_t count) {
  if (file->mode == kCachedMode) return cache::read(file, buffer, count);
  std::int64_t got = file->io->readAt(file->handle, file->position, buffer, count);
  if (got > 0) file->position += got;
  return got;
}

std::int64_t fileWrite(FileObject* file, const void* buffer, std::size_t count) {
  if (file->mode == kCachedMode) return cache::write(file, buffer, count);
  // Handled before the write because a count of 0 means cut the file here, not write nothing.
  if (count == 0) return file->io->truncate(file->handle, file->position) ? 0 : -1;
  std::int64_t put = file->io->writeAt(file->handle, file->position, buffer, count);
  if (put > 0) file->position += put;
  return put;
}

bool fileFlush(FileObject* file, bool drop) {
  if (file->cache == nullptr) return true;
  return cache::flush(file, drop);
}

bool fileDiscard(FileObject* file) {
  if (file->cache == nullptr) return true;
  return cache::discard(file);
}

bool fileSync(FileObject* file) {
  if (!fileFlush(file, false)) return false;
  if (file->io->sync(file->handle)) return true;
  reportWriteFailure(*file);
  return false;
}

void setFirstPageFilter(FileObject* file, FirstPageFilter filter) {
  // The filter sits in the shared cache, so it holds for every object of the path and a later call
  // replaces it.
  if (file->cache != nullptr) file->cache->firstPageFilter = filter;
}

int fileClose(FileObject* file) {
  if (!isOpenFile(file) || !isListed(file)) return -1;
  int result = 0;
  // The cache counts the uses of all objects of the path, so it reaches 0 at the last close of any
  // of them. This runs before the handle is closed, as the flush still has to write.
  if (file->cache != nullptr && --file->cache->useCount <= 0) {
    // Nothing of the cache outlives the close: what could not be written is
    // thrown away, and that is said, not passed over.
    bool written = cache::flush(file, false);
    // The discard stands first in the condition so that it runs even when the flush failed.
    if (!cache::discard(file) || !written) result = -1;
    cache::destroy(file->cache);
    file->cache = nullptr;
  }
  if (--file->useCount > 0) return result;
  // Other objects of the path may still use the cache; they flush it last.
  if (file->cache != nullptr && !cache::flush(file, false)) result = -1;
  platform::closeFile(file->handle);
  // Walking the links rather than the objects lets the head and a middle entry be removed the same
  // way.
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
  // The cache's size counts bytes written to it that the disk may not have yet.
  if (file->mode == kCachedMode && file->cache != nullptr) return file->cache->logicalSize;
  return file->io->size(file->handle);
}

platform::LockResult lockRegion(FileObject* file, std::uint64_t offset, std::uint64_t length,
                                platform::LockKind kind) {
  return file->io->lock(file->handle, offset, length, kind);
}

bool unlockRegion(FileObject* file, std::uint64_t offset, std::uint64_t length) {
  return file->io->unlock(file->handle, offset, length);
}

namespace {
constexpr std::size_t kChunk = 65520;

}  // namespace

std::int64_t readChunked(FileObject* file, void* buffer, std::size_t count) {
  std::size_t done = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (done < count) {
    std::size_t n = std::min(kChunk, count - done);
    std::int64_t got = fileRead(file, out + done, n);
    // An error gives -1 even if earlier pieces arrived, whereas a short piece ends the loop and
    // returns the total so far.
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
  // A file opened for reading only takes no writes (a read-only table's files).
  if (!(file->flags & (kLayerReadWrite | kLayerCreate | kLayerCreateNewOnly))) return 0;
  std::size_t done = 0;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  // A count of 0 never enters the loop, so unlike fileWrite this does not truncate. For 100000
  // bytes the pieces are 65520 and 34480; if the second stores 1000, the result is 66520, and if
  // it fails with -1, 65520.
  while (done < count) {
    std::size_t n = std::min(kChunk, count - done);
    std::int64_t put = fileWrite(file, in + done, n);
    if (put != static_cast<std::int64_t>(n)) {
      reportWriteFailure(*file);
      return put < 0 ? static_cast<std::int64_t>(done) : static_cast<std::int64_t>(done) + put;
    }
    done += n;
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t readAt(FileObject* file, std::int64_t offset, void* buffer, std::size_t count) {
  // fileSeek turns a negative offset into 0, so the comparison catches it before the wrong place
  // is read. The object's position moves to the offset.
  if (fileSeek(file, offset, 0) != offset) return -1;
  return fileRead(file, buffer, count);
}

std::int64_t writeAt(FileObject* file, std::int64_t offset, const void* buffer, std::size_t count) {
  if (fileSeek(file, offset, 0) != offset) return -1;
  return fileWrite(file, buffer, count);
}

std::int64_t readAtBesideCache(FileObject* file, std::int64_t offset, void* buffer, std::size_t count) {
  if (file->mode == kCachedMode) return cache::readBeside(file, offset, buffer, count);
  return readAt(file, offset, buffer, count);
}

std::int64_t writeAtBesideCache(FileObject* file, std::int64_t offset, const void* buffer, std::size_t count) {
  if (file->mode == kCachedMode) return cache::writeBeside(file, offset, buffer, count);
  return writeAt(file, offset, buffer, count);
}

bool deleteNamedFile(const char* name) {
  char oemName[kPathCapacity];
  systemNameOf(name, oemName);
  return platform::deleteFile(oemName);
}

FileObject* createTemporaryFile(char* name) {
  std::size_t prefixEnd = strnlen(name, kPathCapacity - 8);
  platform::LocalTime now = platform::localTime();
  // Seconds counted from the day of the month: day 2 at 10:20:30 gives ((48 + 10) * 60 + 20) * 60
  // + 30 = 210030. The next attempt tries 210031, and the remainder below keeps the number to six
  // digits.
  std::uint32_t stamp = static_cast<std::uint32_t>(((now.day * 24 + now.hour) * 60 + now.minute) * 60 + now.second);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Size 7 is six digits and the terminator; each attempt overwrites the digits of the one
    // before.
    std::snprintf(name + prefixEnd, 7, "%06u", static_cast<unsigned>((stamp + attempt) % 1000000));
    // Creating new makes the system refuse a taken name in the same step, so two processes cannot
    // both get it. Silence keeps the retries from reporting; one report follows the last attempt.
    FileObject* file = openFile(name, kOpenCreateNew | kOpenSilent);
    if (isOpenFile(file)) return file;
  }
  reportError(kFileCreate, name);
  return kNoFile;
}

// ----------------------------------------------------------------- sequential reader

SequentialReader::SequentialReader(FileObject* file, std::int64_t start, std::size_t bufferSize)
    : file_(file), capacity_(std::max<std::size_t>(kPageSize, bufferSize / kPageSize * kPageSize)), position_(start) {
  // The capacity was rounded down to whole pages but to no less than one: 5000 becomes 4096 and
  // 100 becomes 1024. Without a buffer the reader starts out failed, and read returns 0.
  buffer_ = static_cast<std::uint8_t*>(allocateMemoryBlock(capacity_));
  failed_ = buffer_ == nullptr;
  bufferStart_ = start / kPageSize * kPageSize;
}

// Releases the buffer alone; the file stays open and belongs to the caller.
SequentialReader::~SequentialReader() { releaseMemoryBlock(buffer_); }

std::size_t SequentialReader::read(void* out, std::size_t count) {
  std::size_t done = 0;
  auto* target = static_cast<std::uint8_t*>(out);
  while (done < count && !failed_) {
    std::int64_t within = position_ - bufferStart_;
    // With filled_ at 0 the first call always lands here.
    if (within < 0 || within >= static_cast<std::int64_t>(filled_)) {
      // Starting at 1500, the fill begins at 1024 and the data at index 476. If it brings 700
      // bytes, serving stops at 1724; the next fill starts at 1024 again, and 700 bytes once more
      // mean the end. Each fill seeks for itself, so other use of the file's position in between
      // does no harm.
      bufferStart_ = position_ / kPageSize * kPageSize;
      std::int64_t got = readAt(file_, bufferStart_, buffer_, capacity_);
      if (got < 0) {
        // Never passed off as the end of the file.
        failed_ = true;
        filled_ = 0;
        reportCode(kFileRead);
        break;
      }
      // A short piece is served and the rest asked for again; only a
      // piece that ends before the position is the end of the file.
      filled_ = static_cast<std::size_t>(got);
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
