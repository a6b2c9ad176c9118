// The file layer: every table, memo, index and work file is opened and read
// through file objects. Files opened shared are read and written directly so
// other processes see each write at once; files opened exclusively go through
// a small page cache shared by every object of the same path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file/io_methods.h"
#include "frame/records.h"
#include "platform/platform.h"

namespace qf {

// Flags of the layer, combined by the callers.
enum FileFlags : std::uint32_t {
  kLayerReadWrite = 2,
  kLayerExclusive = 16,
  kLayerShareAll = 64,
  kLayerCreate = 4096,        // any existing file is replaced
  kLayerProbe = 16384,        // existence test only
  kLayerCreateNewOnly = 0x10000,  // create only when the name is free; links are never followed
};

// Modes of the open routine: the low bits, plus the silent and read-only bits.
enum FileOpenMode : int {
  kOpenShared = 0,
  kOpenCreateNew = 1,
  kOpenCreateReplace = 2,
  kOpenExclusive = 4,
  kOpenSilent = 8,
  kOpenReadOnly = 16,
};

inline constexpr int kPageSize = 1024;
inline constexpr int kCachePages = 30;
inline constexpr std::int32_t kDirectMode = 2;
inline constexpr std::int32_t kCachedMode = 0;

struct PageEntry {
  std::int32_t dirty;        // stays set until the page is on disk
  std::uint16_t useTime;     // seconds, 16 bits
  std::uint32_t useOrder;    // breaks ties between pages used in the same second
  std::int64_t offset;       // -1 for a free entry
  std::uint8_t* buffer;      // page size + 10 bytes
};

// Called with a copy of the first page of a file just before that copy is
// written, and the end of the bytes that are on disk once it is: a table
// brings its header's record count to what is really written, so that the
// header never claims records the disk does not hold.
using FirstPageFilter = void (*)(std::uint8_t* page, std::size_t length, std::int64_t writtenEnd);

struct PageCache {
  std::int32_t useCount;
  std::int32_t pagesInUse;
  PageEntry entries[kCachePages];
  std::int32_t pageSize;
  std::int64_t logicalSize;
  // Every byte below it is on disk: pages beyond it are only ever written
  // together with the dirty pages below them, so the file never has a hole.
  std::int64_t diskSize;
  std::uint32_t uses;        // counter behind useOrder
  FirstPageFilter firstPageFilter;
  // The sticky write error of the file (kFileWrite, else 0), kept here as
  // the pages it is about are shared by every object of the path. It is set
  // while pages that a write-back failed to write are held, and from the
  // moment dirty data was discarded. While it is set every write and every
  // flush of the file fails with its report: a write first tries to write the
  // held pages and goes ahead only when that works, and a flush that writes
  // every dirty page clears it, unless data was discarded (dataLost), which
  // keeps it until the file is closed.
  std::uint16_t ioError;
  bool dataLost;
};

struct FileObject {
  char path[256];            // full path as opened (OEM characters)
  std::uint32_t flags;
  std::int32_t mode;         // kDirectMode or kCachedMode
  std::int32_t useCount;
  platform::FileHandle handle;
  FileObject* next;          // process-wide list of open objects
  std::uint32_t task;        // first word of the opening task's context
  std::int64_t position;
  PageCache* cache;
  std::int32_t lastPage;
  const file::IoMethods* io; // every byte and lock of the file goes through these
};

namespace file {

// Opens `name` with a caller mode; copies the full path into `fullPathOut`
// (256 bytes) when given. kNoFile after reporting the mode's error (unless silent).
FileObject* openFile(const char* name, int mode, char* fullPathOut = nullptr);
// Why the last open that failed was refused, as 1800 says it after the
// file's name (" (missing)", " (locked by another process)", " (access
// refused)"), or "": for callers that open silently and report themselves.
const char* lastOpenRefusal();
// Opens an OEM name with layer flags; kNoFile on failure, nothing reported.
FileObject* layerOpen(const char* oemName, std::uint32_t flags);
bool fileExistsNamed(const char* name);

std::int64_t fileSeek(FileObject* file, std::int64_t distance, int method);  // 0 begin, 1 current, 2 end
// Bytes read, fewer only at the end of the file; -1 on a read error, even
// when some bytes were copied (a cached file has reported it then).
std::int64_t fileRead(FileObject* file, void* buffer, std::size_t count);
// A count of 0 truncates the file at the current position. A cached file
// with its sticky error set (see PageCache) takes no write: -1 after 2500.
std::int64_t fileWrite(FileObject* file, const void* buffer, std::size_t count);
// Writes every dirty page back (the first page last); false after reporting
// 2500 when one could not be written: those pages stay dirty and the file's
// sticky error is set. With `drop` the clean pages are released afterwards;
// a dirty page is never released by a flush.
bool fileFlush(FileObject* file, bool drop);
// fileFlush, then the operating system's buffers to stable storage.
bool fileSync(FileObject* file);
// Throws away every cached page of the file without writing it (a direct
// file has none). Dirty data among them is lost: false after reporting 2500,
// and the file's writes and flushes fail from then on until it is closed.
bool fileDiscard(FileObject* file);
// The filter the first page goes through on its way to disk (cached files).
void setFirstPageFilter(FileObject* file, FirstPageFilter filter);
// -1 for an object not in the list, and for a close that could not write
// what the cache held (reported 2500; the unwritten pages are discarded).
// The object is released either way.
int fileClose(FileObject* file);
std::int64_t fileSizeOf(FileObject* file);

// Reads and writes of any size, in pieces; a failed read reports 2100, a short
// write 2500. The write does nothing and returns 0 on a file opened for
// reading only.
std::int64_t readChunked(FileObject* file, void* buffer, std::size_t count);
std::int64_t writeChunked(FileObject* file, const void* buffer, std::size_t count);
// Seek and read or write in one call; -1 when the position cannot be reached.
std::int64_t readAt(FileObject* file, std::int64_t offset, void* buffer, std::size_t count);
std::int64_t writeAt(FileObject* file, std::int64_t offset, const void* buffer, std::size_t count);
// readAt and writeAt for callers that cache the file's pages themselves: a
// cached file's range that its page cache does not hold goes straight to
// the disk (see cache::readBeside).
std::int64_t readAtBesideCache(FileObject* file, std::int64_t offset, void* buffer, std::size_t count);
std::int64_t writeAtBesideCache(FileObject* file, std::int64_t offset, const void* buffer, std::size_t count);

// Byte-range locks through the file's I/O functions.
platform::LockResult lockRegion(FileObject* file, std::uint64_t offset, std::uint64_t length,
                                platform::LockKind kind = platform::LockKind::exclusive);
bool unlockRegion(FileObject* file, std::uint64_t offset, std::uint64_t length);

bool deleteNamedFile(const char* name);
// `name` ends in a 2-character prefix (after any directory) and has room for
// 7 more bytes; the name gets 6 digits and the file is created new. kNoFile
// after 100 attempts, with 1600 reported.
FileObject* createTemporaryFile(char* name);

// The task word the layer tags objects with.
std::uint32_t currentTaskWord();

// Bulk input: reads from a buffer refilled in 1024-byte multiples, starting
// at the 1024-byte boundary below the start offset.
class SequentialReader {
 public:
  SequentialReader(FileObject* file, std::int64_t start, std::size_t bufferSize = 64 * 1024);
  ~SequentialReader();
  SequentialReader(const SequentialReader&) = delete;
  SequentialReader& operator=(const SequentialReader&) = delete;
  // Bytes copied; fewer at the end of the file or after a failure.
  std::size_t read(void* out, std::size_t count);
  // A read failed (reported 2100) or the buffer could not be had (reported
  // 4000): what read() gave was not the end of the file. Nothing more is read.
  bool failed() const { return failed_; }
  std::int64_t position() const { return position_; }

 private:
  FileObject* file_;
  std::uint8_t* buffer_;
  std::size_t capacity_;
  std::int64_t bufferStart_ = 0;  // file offset of buffer_[0]
  std::size_t filled_ = 0;
  std::int64_t position_;
  bool failed_ = false;
};

}  // namespace file
}  // namespace qf
