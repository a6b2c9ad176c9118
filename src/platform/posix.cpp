// The POSIX (Linux) backend of the platform layer: Windows effects rebuilt on
// POSIX calls, so that the rest of the driver behaves the same on both systems.
#ifndef _WIN32

#include "platform/platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/codepage.h"

namespace qf::platform {

namespace {

// Copies `text` into out[outSize], cut to fit and always terminated; returns
// the length copied.
std::size_t copyTerminated(std::string_view text, char* out, std::size_t outSize) {
  if (out == nullptr || outSize == 0) return 0;
  const std::size_t length = std::min(text.size(), outSize - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
  return length;
}

}  // namespace

// ---------------------------------------------------------------- memory

namespace {

// A movable block: the handle is the address of this header; the data follows
// it, aligned for any type.
struct alignas(std::max_align_t) GlobalBlock {
  std::size_t size;
  unsigned lockCount;
};

std::mutex globalMutex;
std::unordered_set<const GlobalBlock*>& liveBlocks() {
  static auto* blocks = new std::unordered_set<const GlobalBlock*>;
  return *blocks;
}

// The block behind `handle`, or null when the handle is not one of ours, so
// that a stale or foreign handle cannot reach freed memory.
GlobalBlock* findBlock(GlobalHandle handle) {
  if (handle == nullptr) return nullptr;
  auto* block = static_cast<GlobalBlock*>(handle);
  std::lock_guard guard(globalMutex);
  return liveBlocks().count(block) != 0 ? block : nullptr;
}

unsigned char* blockData(GlobalBlock* block) {
  return reinterpret_cast<unsigned char*>(block) + sizeof(GlobalBlock);
}

}  // namespace

GlobalHandle globalAlloc(std::size_t size) {
  if (size > SIZE_MAX - sizeof(GlobalBlock)) return nullptr;
  void* memory = std::calloc(1, sizeof(GlobalBlock) + size);
  if (memory == nullptr) return nullptr;
  auto* block = new (memory) GlobalBlock{size, 0};
  try {
    std::lock_guard guard(globalMutex);
    liveBlocks().insert(block);
  } catch (...) {
    std::free(memory);
    return nullptr;
  }
  return block;
}

void* globalLock(GlobalHandle handle) {
  GlobalBlock* block = findBlock(handle);
  if (block == nullptr) return nullptr;
  ++block->lockCount;
  return blockData(block);
}

void globalUnlock(GlobalHandle handle) {
  GlobalBlock* block = findBlock(handle);
  if (block != nullptr && block->lockCount > 0) --block->lockCount;
}

void globalFree(GlobalHandle handle) {
  if (handle == nullptr) return;
  auto* block = static_cast<GlobalBlock*>(handle);
  {
    std::lock_guard guard(globalMutex);
    if (liveBlocks().erase(block) == 0) return;
  }
  std::free(block);
}

std::size_t globalSize(GlobalHandle handle) {
  GlobalBlock* block = findBlock(handle);
  return block == nullptr ? 0 : block->size;
}

namespace {

// Probe through a pipe: write() reports EFAULT for memory it cannot read.
// Used only where process_vm_readv is not allowed.
bool unreadableByPipe(std::uintptr_t at, std::uintptr_t last, std::uintptr_t page) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return true;
  bool bad = false;
  for (;;) {
    ssize_t written;
    do {
      written = write(fds[1], reinterpret_cast<const void*>(at), 1);
    } while (written < 0 && errno == EINTR);
    char drained;
    while (read(fds[0], &drained, 1) == 1) {
    }
    if (written != 1) {
      bad = true;
      break;
    }
    const std::uintptr_t nextPage = (at / page + 1) * page;
    if (nextPage == 0 || nextPage > last) break;
    at = nextPage;
  }
  close(fds[0]);
  close(fds[1]);
  return bad;
}

}  // namespace

bool isBadReadPtr(const void* address, std::size_t size) {
  if (address == nullptr) return true;
  if (size == 0) return false;
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  if (size - 1 > UINTPTR_MAX - start) return true;
  const long pageSize = sysconf(_SC_PAGESIZE);
  const std::uintptr_t page = pageSize > 0 ? static_cast<std::uintptr_t>(pageSize) : 4096;

  // Readability is decided per page, so one byte of each page touched tells:
  // read them in batches into a scratch buffer and look for a short count.
  constexpr std::size_t kBatch = 256;
  char scratch[kBatch];
  iovec local{scratch, kBatch};
  iovec remote[kBatch];
  std::uintptr_t at = start;
  const std::uintptr_t last = start + (size - 1);
  for (;;) {
    std::size_t count = 0;
    bool done = false;
    while (count < kBatch && !done) {
      remote[count++] = iovec{reinterpret_cast<void*>(at), 1};
      const std::uintptr_t nextPage = (at / page + 1) * page;
      if (nextPage == 0 || nextPage > last) {
        done = true;
      } else {
        at = nextPage;
      }
    }
    local.iov_len = count;
    ssize_t got;
    do {
      got = process_vm_readv(getpid(), &local, 1, remote, count, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == ENOSYS || errno == EPERM)) {
      return unreadableByPipe(start, last, page);
    }
    if (got != static_cast<ssize_t>(count)) return true;
    if (done) return false;
  }
}

// ---------------------------------------------------------------- files

namespace {

struct HeldRange {
  std::uint64_t offset;
  std::uint64_t length;
};

// What the backend keeps per open handle. Byte-range locks live on the open
// file description (OFD locks), so they follow the handle as on Windows; the
// held list adds the Windows refusal of a range overlapping one the same
// handle holds, which OFD locks would merge silently.
struct OpenFile {
  bool writable = false;
  int lockDescriptor = -1;  // read-write reopen of a read-only file, for write locks
  bool reopenTried = false;
  std::vector<HeldRange> held;
};

std::mutex fileMutex;
std::unordered_map<FileHandle, OpenFile>& openFiles() {
  static auto* files = new std::unordered_map<FileHandle, OpenFile>;
  return *files;
}

int closeDescriptor(int fd) {
  // close() must not be retried on EINTR under Linux: the descriptor is gone.
  return close(fd);
}

OpenError openErrorOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return OpenError::notFound;
    case EEXIST:
      return OpenError::exists;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return OpenError::accessDenied;
    case EWOULDBLOCK:
      return OpenError::sharingViolation;
    default:
      return OpenError::other;
  }
}

// A second, read-write open file description of the file behind `fd`,
// through /proc so that a rename or delete of the path does not matter.
int reopenReadWrite(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int result;
  do {
    result = open(path, O_RDWR | O_CLOEXEC);
  } while (result < 0 && errno == EINTR);
  return result;
}

// File names ignore case on Windows, and the driver relies on it: it
// upper-cases whole paths. Here a path that does not exist as written is
// matched component by component against the directory entries, ignoring
// ASCII case; the part that matches nothing stays as written (a new file
// gets the caller's spelling). An exact match always wins.
std::string resolveCase(const char* path) {
  struct stat status;
  if (lstat(path, &status) == 0) return path;
  try {
    const std::string_view whole(path);
    std::string resolved = whole.front() == '/' ? "/" : "";
    std::size_t at = 0;
    while (at < whole.size()) {
      const std::size_t slash = whole.find('/', at);
      const std::size_t end = slash == std::string_view::npos ? whole.size() : slash;
      const std::string_view part = whole.substr(at, end - at);
      at = slash == std::string_view::npos ? whole.size() : slash + 1;
      if (part.empty()) continue;
      std::string candidate = resolved + std::string(part);
      if (lstat(candidate.c_str(), &status) != 0 && part != "." && part != "..") {
        bool found = false;
        if (DIR* directory = opendir(resolved.empty() ? "." : resolved.c_str())) {
          while (const dirent* entry = readdir(directory)) {
            if (std::strlen(entry->d_name) == part.size() &&
                strncasecmp(entry->d_name, part.data(), part.size()) == 0) {
              candidate = resolved + entry->d_name;
              found = true;
              break;
            }
          }
          closedir(directory);
        }
        if (!found) {
          // Nothing further can exist: keep the rest as written.
          return resolved + std::string(whole.substr(end - part.size()));
        }
      }
      resolved = std::move(candidate);
      if (slash != std::string_view::npos) resolved += '/';
    }
    return resolved;
  } catch (const std::bad_alloc&) {
    return path;
  }
}

}  // namespace

OpenResult openFile(const char* requestedPath, FileAccess access, FileShare share,
                    FileCreate create) {
  OpenResult result;
  if (requestedPath == nullptr || *requestedPath == '\0') {
    result.error = OpenError::notFound;
    return result;
  }
  const std::string resolvedPath = resolveCase(requestedPath);
  const char* path = resolvedPath.c_str();
  int flags = O_CLOEXEC | (access == FileAccess::readWrite ? O_RDWR : O_RDONLY);
  switch (create) {
    case FileCreate::openExisting:
      break;
    case FileCreate::createAlways:
      // No O_TRUNC: a file someone holds exclusively must survive our failed
      // open, so truncation waits until the share lock is ours.
      flags |= O_CREAT;
      break;
    case FileCreate::createNew:
      flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  int fd;
  do {
    fd = open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // ELOOP from O_NOFOLLOW: a link stands where the new file was to go.
    result.error =
        errno == ELOOP && create == FileCreate::createNew ? OpenError::exists : openErrorOf(errno);
    return result;
  }

  // Windows opens no directory as a file.
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    closeDescriptor(fd);
    result.error = OpenError::accessDenied;
    return result;
  }

  const int shareLock = (share == FileShare::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int locked;
  do {
    locked = flock(fd, shareLock);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    closeDescriptor(fd);
    result.error = error == EWOULDBLOCK ? OpenError::sharingViolation : OpenError::other;
    return result;
  }

  if (create == FileCreate::createAlways) {
    int truncated = -1;
    if (access == FileAccess::readWrite) {
      truncated = ftruncate(fd, 0);
    } else {
      // The handle stays read-only; a second description does the cut.
      const int writer = reopenReadWrite(fd);
      if (writer >= 0) {
        truncated = ftruncate(writer, 0);
        closeDescriptor(writer);
      }
    }
    if (truncated != 0) {
      const int error = errno;
      closeDescriptor(fd);
      result.error = openErrorOf(error);
      return result;
    }
  }

  try {
    std::lock_guard guard(fileMutex);
    OpenFile& state = openFiles()[fd];
    state = OpenFile{};
    state.writable = access == FileAccess::readWrite;
  } catch (...) {
    closeDescriptor(fd);
    result.error = OpenError::other;
    return result;
  }
  result.handle = fd;
  result.error = OpenError::none;
  return result;
}

bool closeFile(FileHandle file) {
  int lockDescriptor = -1;
  {
    std::lock_guard guard(fileMutex);
    auto found = openFiles().find(file);
    if (found == openFiles().end()) return false;
    lockDescriptor = found->second.lockDescriptor;
    openFiles().erase(found);
  }
  if (lockDescriptor >= 0) closeDescriptor(lockDescriptor);
  return closeDescriptor(static_cast<int>(file)) == 0;
}

namespace {

// One system call moves at most this much; keeps the counts inside ssize_t.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

bool descriptorIn(FileHandle file) { return file >= 0 && file <= INT_MAX; }

}  // namespace

std::int64_t readAt(FileHandle file, std::int64_t offset, void* buffer, std::size_t count) {
  if (!descriptorIn(file) || offset < 0 || (buffer == nullptr && count != 0)) return -1;
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    if (static_cast<std::uint64_t>(offset) + done > static_cast<std::uint64_t>(INT64_MAX)) break;
    const std::size_t chunk = std::min(count - done, kMaxTransfer);
    const ssize_t got = pread(static_cast<int>(file), bytes + done, chunk,
                              static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;  // end of file
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

namespace {
// errno of this thread's last failed write, truncation or flush; 0 after one that worked.
thread_local int lastWriteError = 0;

template <class Result>
Result noteWrite(Result result, bool failed, int error) {
  lastWriteError = failed ? error : 0;
  return result;
}
}  // namespace

std::int64_t writeAt(FileHandle file, std::int64_t offset, const void* buffer, std::size_t count) {
  if (!descriptorIn(file) || offset < 0 || (buffer == nullptr && count != 0)) return noteWrite(-1, true, 0);
  if (count > static_cast<std::uint64_t>(INT64_MAX - offset)) return noteWrite(-1, true, EFBIG);
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t chunk = std::min(count - done, kMaxTransfer);
    const ssize_t put = pwrite(static_cast<int>(file), bytes + done, chunk,
                               static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (put < 0) {
      if (errno == EINTR) continue;
      return noteWrite(-1, true, errno);
    }
    if (put == 0) return noteWrite(-1, true, ENOSPC);  // no progress: the device is full
    done += static_cast<std::size_t>(put);
  }
  return noteWrite(static_cast<std::int64_t>(done), false, 0);
}

std::size_t lastWriteErrorText(char* out, std::size_t outSize) {
  if (out == nullptr || outSize == 0) return 0;
  out[0] = '\0';
  if (lastWriteError == 0) return 0;
  std::snprintf(out, outSize, "%s", std::strerror(lastWriteError));
  return std::strlen(out);
}

std::int64_t fileSize(FileHandle file) {
  if (!descriptorIn(file)) return -1;
  struct stat status;
  if (fstat(static_cast<int>(file), &status) != 0) return -1;
  return static_cast<std::int64_t>(status.st_size);
}

bool truncateFile(FileHandle file, std::int64_t size) {
  if (!descriptorIn(file) || size < 0) return false;
  int result;
  do {
    result = ftruncate(static_cast<int>(file), static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return noteWrite(result == 0, result != 0, errno);
}

bool flushFile(FileHandle file) {
  if (!descriptorIn(file)) return false;
  const int result = fsync(static_cast<int>(file));
  return noteWrite(result == 0, result != 0, errno);
}

bool fileExists(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  struct stat status;
  return stat(resolveCase(path).c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool deleteFile(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  return unlink(resolveCase(path).c_str()) == 0;
}

bool renameFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0') return false;
  // An existing target in other case is the one replaced, as on Windows.
  return rename(resolveCase(from).c_str(), resolveCase(to).c_str()) == 0;
}

bool fullPath(const char* path, char* out, std::size_t outSize) {
  if (path == nullptr || *path == '\0' || out == nullptr || outSize == 0) return false;
  std::string joined;
  try {
    if (path[0] != '/') {
      std::vector<char> cwd(256);
      while (getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE || cwd.size() > (1u << 20)) return false;
        cwd.resize(cwd.size() * 2);
      }
      joined = cwd.data();
      joined += '/';
    }
    joined += path;

    // Lexical normalisation: "." goes, ".." drops the component before it
    // (never above the root), repeated separators collapse.
    std::vector<std::string_view> parts;
    std::string_view rest(joined);
    while (!rest.empty()) {
      const std::size_t slash = rest.find('/');
      const std::string_view part = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
    const bool trailing = path[std::strlen(path) - 1] == '/';
    std::string result;
    for (std::string_view part : parts) {
      result += '/';
      result += part;
    }
    if (result.empty() || (trailing && !parts.empty())) result += '/';
    // The spelling on disk, so that what is kept and shown exists.
    result = resolveCase(result.c_str());
    if (result.size() + 1 > outSize) return false;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::int64_t freeDiskSpace(const char* path) {
  struct statvfs info;
  const std::string resolved = path == nullptr || *path == '\0' ? "." : resolveCase(path);
  if (statvfs(resolved.c_str(), &info) != 0) return -1;
  const unsigned long long bytes = static_cast<unsigned long long>(info.f_bavail) *
                                   static_cast<unsigned long long>(info.f_frsize);
  return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX
                                                            : static_cast<std::int64_t>(bytes);
}

namespace {

constexpr std::uint64_t kLockSpace = std::uint64_t{1} << 63;  // off_t reaches no further

bool overlaps(const HeldRange& range, std::uint64_t offset, std::uint64_t length) {
  return offset < range.offset + range.length && range.offset < offset + length;
}

int setOfdLock(int fd, short type, std::uint64_t offset, std::uint64_t length) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(offset);
  // A length of 0 means "to the end of the lock space", the one way to say
  // 2^63 bytes in an off_t.
  request.l_len = length == kLockSpace ? 0 : static_cast<off_t>(length);
  request.l_pid = 0;  // required for OFD locks
  int result;
  do {
    result = fcntl(fd, F_OFD_SETLK, &request);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

}  // namespace

LockResult lockRegion(FileHandle file, std::uint64_t offset, std::uint64_t length, LockKind kind) {
  if (length == 0 || offset > kLockSpace || length > kLockSpace - offset) {
    return LockResult::invalidArgument;
  }
  std::lock_guard guard(fileMutex);
  auto found = openFiles().find(file);
  if (found == openFiles().end()) return LockResult::badHandle;
  OpenFile& state = found->second;
  for (const HeldRange& range : state.held) {
    if (overlaps(range, offset, length)) return LockResult::refused;
  }

  // Windows region locks are exclusive whatever the access; an OFD write lock
  // needs a writable description, so a read-only handle locks through a
  // read-write twin. Without write permission a read lock is the best there
  // is: it still keeps writers' locks out.
  int lockFd = static_cast<int>(file);
  short type = F_WRLCK;
  if (kind == LockKind::shared) {
    type = F_RDLCK;
  } else if (!state.writable) {
    if (!state.reopenTried) {
      state.reopenTried = true;
      state.lockDescriptor = reopenReadWrite(lockFd);
    }
    if (state.lockDescriptor >= 0) {
      lockFd = state.lockDescriptor;
    } else {
      type = F_RDLCK;
    }
  }
  try {
    state.held.reserve(state.held.size() + 1);
  } catch (const std::bad_alloc&) {
    return LockResult::refused;
  }
  const int error = setOfdLock(lockFd, type, offset, length);
  if (error != 0) {
    if (error == EBADF) return LockResult::badHandle;
    if (error == EINVAL || error == EOVERFLOW) return LockResult::invalidArgument;
    return LockResult::refused;  // EAGAIN / EACCES: someone else holds it; ENOLCK
  }
  state.held.push_back(HeldRange{offset, length});
  return LockResult::granted;
}

bool unlockRegion(FileHandle file, std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return false;
  std::lock_guard guard(fileMutex);
  auto found = openFiles().find(file);
  if (found == openFiles().end()) return false;
  OpenFile& state = found->second;
  auto held = std::find_if(state.held.begin(), state.held.end(), [&](const HeldRange& range) {
    return range.offset == offset && range.length == length;
  });
  if (held == state.held.end()) return false;
  const int lockFd = state.lockDescriptor >= 0 ? state.lockDescriptor : static_cast<int>(file);
  if (setOfdLock(lockFd, F_UNLCK, offset, length) != 0) return false;
  state.held.erase(held);
  return true;
}

// ---------------------------------------------------------------- text

void upperText(char* text, std::size_t length) {
  if (text == nullptr) return;
  for (std::size_t i = 0; i < length; ++i) {
    text[i] = static_cast<char>(codepage::kUpperAnsi[static_cast<unsigned char>(text[i])]);
  }
}

void lowerText(char* text, std::size_t length) {
  if (text == nullptr) return;
  for (std::size_t i = 0; i < length; ++i) {
    text[i] = static_cast<char>(codepage::kLowerAnsi[static_cast<unsigned char>(text[i])]);
  }
}

unsigned char upperChar(unsigned char c) { return codepage::kUpperAnsi[c]; }
unsigned char lowerChar(unsigned char c) { return codepage::kLowerAnsi[c]; }
bool isAlphaChar(unsigned char c) { return codepage::kAlphaAnsi[c] != 0; }

void ansiToOem(const char* source, char* destination, std::size_t length) {
  if (source == nullptr || destination == nullptr) return;
  for (std::size_t i = 0; i < length; ++i) {
    destination[i] = static_cast<char>(codepage::kAnsiToOem[static_cast<unsigned char>(source[i])]);
  }
}

void oemToAnsi(const char* source, char* destination, std::size_t length) {
  if (source == nullptr || destination == nullptr) return;
  for (std::size_t i = 0; i < length; ++i) {
    destination[i] = static_cast<char>(codepage::kOemToAnsi[static_cast<unsigned char>(source[i])]);
  }
}

// Names here are UTF-8: a code page table would turn their bytes into other
// characters, and the file asked for would not be found (or another made).
void fileNameToSystem(const char* source, char* destination, std::size_t length) {
  if (source == nullptr || destination == nullptr || source == destination) return;
  std::memmove(destination, source, length);
}

// Code page 1252 case mapping would change bytes of UTF-8 sequences (a lead
// byte E0-EF is a lower-case letter there); ASCII case is all the lookup in
// resolveCase ignores.
void upperFileName(char* name, std::size_t length) {
  if (name == nullptr) return;
  for (std::size_t i = 0; i < length; ++i) {
    if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');
  }
}

// Case matters to the file system: `wall` and `WALL.DBF` are other files,
// and programs that read ours look for the names as they were given.
bool fileNamesKeepCase() { return true; }

std::size_t profileString(const char* section, const char* key, const char* defaultValue, char* out,
                          std::size_t outSize) {
  const char* value = defaultValue == nullptr ? "" : defaultValue;
  // Profile names ignore case, as on Windows; only the "intl" section has a
  // source here: QORFOX_INTL_<KEY> in the environment.
  if (section != nullptr && key != nullptr && strcasecmp(section, "intl") == 0) {
    std::string name = "QORFOX_INTL_";
    bool usable = *key != '\0';
    for (const char* c = key; *c != '\0' && usable; ++c) {
      const auto byte = static_cast<unsigned char>(*c);
      usable = std::isalnum(byte) || byte == '_';
      name += static_cast<char>(std::toupper(byte));
    }
    if (usable) {
      if (const char* fromEnvironment = std::getenv(name.c_str())) value = fromEnvironment;
    }
  }
  return copyTerminated(value, out, outSize);
}

// ---------------------------------------------------------------- time

std::uint32_t tickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                            static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(milliseconds);
}

LocalTime localTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const time_t seconds = now.tv_sec;
  // Calendar parts change once a second; record writes ask far more often.
  thread_local time_t cachedSecond = -1;
  thread_local struct tm parts {};
  if (seconds != cachedSecond) {
    localtime_r(&seconds, &parts);
    cachedSecond = seconds;
  }
  return LocalTime{parts.tm_year + 1900,
                   parts.tm_mon + 1,
                   parts.tm_mday,
                   parts.tm_hour,
                   parts.tm_min,
                   std::min(parts.tm_sec, 59),
                   static_cast<int>(now.tv_nsec / 1000000),
                   parts.tm_wday};
}

void sleepMilliseconds(unsigned milliseconds) {
  timespec remaining{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

// ---------------------------------------------------------------- windows

namespace {

// A window is the address of its record: the driver library and its host
// each carry a copy of this layer, and a window the host registers must be
// one the driver can send to, so the record says itself what it is. Records
// are never freed (a closed window only loses its marker), so a stale handle
// never reads freed memory, and one that is no record at all is refused
// after a check that its bytes can be read.
struct WindowRecord {
  std::uint64_t marker;
  MessageSink callback;
  void* context;
};

constexpr std::uint64_t kWindowMarker = 0x51464F5857494E44ull;  // "QFOXWIND"
std::mutex windowMutex;

// Every record this copy made, so they stay reachable for the leak checker.
std::vector<WindowRecord*>& recordsMade() {
  static auto* records = new std::vector<WindowRecord*>;
  return *records;
}

// The record a handle names; null when it names none. The bytes are copied
// through the system rather than read in place, since a handle that is no
// record may point anywhere readable (a host's stack, say).
WindowRecord* recordOf(WindowHandle window, WindowRecord& copy) {
  if (window == 0 || window % alignof(WindowRecord) != 0) return nullptr;
  iovec local{&copy, sizeof copy};
  iovec remote{reinterpret_cast<void*>(window), sizeof copy};
  if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(sizeof copy)) return nullptr;
  return copy.marker == kWindowMarker ? reinterpret_cast<WindowRecord*>(window) : nullptr;
}

}  // namespace

WindowHandle registerMessageSink(MessageSink sink, void* context) {
  if (sink == nullptr) return 0;
  std::lock_guard guard(windowMutex);
  try {
    auto* record = new WindowRecord{kWindowMarker, sink, context};
    recordsMade().push_back(record);
    return reinterpret_cast<WindowHandle>(record);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void unregisterMessageSink(WindowHandle window) {
  std::lock_guard guard(windowMutex);
  WindowRecord copy{};
  if (WindowRecord* record = recordOf(window, copy)) record->marker = 0;
}

bool isWindow(WindowHandle window) {
  std::lock_guard guard(windowMutex);
  WindowRecord copy{};
  return recordOf(window, copy) != nullptr;
}

std::intptr_t sendMessage(WindowHandle window, unsigned message, std::uintptr_t wParam,
                          std::intptr_t lParam) {
  WindowRecord sink{};
  {
    std::lock_guard guard(windowMutex);
    if (recordOf(window, sink) == nullptr) return 0;
  }
  // Called outside the lock: a sink may register, unregister or send itself.
  return sink.callback(sink.context, message, wParam, lParam);
}

void pumpMessages() {}

namespace {

std::mutex clipboardMutex;
std::vector<unsigned char>& clipboardBitmap() {
  static auto* bitmap = new std::vector<unsigned char>;
  return *bitmap;
}
bool clipboardHasBitmap = false;

}  // namespace

bool clipboardPutBitmap(WindowHandle /*owner*/, GlobalHandle bitmap) {
  const std::size_t size = globalSize(bitmap);
  const auto* bytes = static_cast<const unsigned char*>(globalLock(bitmap));
  if (bytes == nullptr) return false;
  bool stored = false;
  try {
    std::vector<unsigned char> copy(bytes, bytes + size);
    std::lock_guard guard(clipboardMutex);
    clipboardBitmap().swap(copy);
    clipboardHasBitmap = true;
    stored = true;
  } catch (const std::bad_alloc&) {
  }
  globalUnlock(bitmap);
  return stored;
}

GlobalHandle clipboardGetBitmap() {
  std::lock_guard guard(clipboardMutex);
  if (!clipboardHasBitmap) return nullptr;
  const std::vector<unsigned char>& bitmap = clipboardBitmap();
  GlobalHandle copy = globalAlloc(bitmap.size());
  void* data = globalLock(copy);
  if (data == nullptr) {
    globalFree(copy);
    return nullptr;
  }
  if (!bitmap.empty()) std::memcpy(data, bitmap.data(), bitmap.size());
  globalUnlock(copy);
  return copy;
}

// ---------------------------------------------------------------- processes and modules

ModuleHandle loadLibrary(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* librarySymbol(ModuleHandle module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

void freeLibrary(ModuleHandle module) {
  if (module != nullptr) dlclose(module);
}

std::size_t loadModuleString(ModuleHandle module, unsigned id, char* out, std::size_t outSize) {
  if (out == nullptr || outSize == 0) return 0;
  out[0] = '\0';
  // Without resources, a module's string table is its exported lookup
  // function. A null module means the running program, as on Windows.
  void* program = nullptr;
  if (module == nullptr) {
    program = dlopen(nullptr, RTLD_NOW);
    module = program;
  }
  if (module == nullptr) return 0;
  using Lookup = const char* (*)(unsigned);
  void* symbol = dlsym(module, "qorfoxMessageText");
  std::size_t length = 0;
  if (symbol != nullptr) {
    const char* text = reinterpret_cast<Lookup>(symbol)(id);
    if (text != nullptr) length = copyTerminated(text, out, outSize);
  }
  if (program != nullptr) dlclose(program);
  return length;
}

bool executableDirectory(char* out, std::size_t outSize) {
  if (out == nullptr || outSize == 0) return false;
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return false;
  const std::string_view path(buffer, static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return false;
  const std::size_t keep = slash + 1;  // with the trailing separator
  if (keep + 1 > outSize) return false;
  std::memcpy(out, buffer, keep);
  out[keep] = '\0';
  return true;
}

struct ChildProcess {
  pid_t pid;
};

ChildProcess* startProcess(const char* program, const char* const* arguments) {
  if (program == nullptr || *program == '\0') return nullptr;
  std::vector<char*> argv;
  auto* child = new (std::nothrow) ChildProcess{-1};
  if (child == nullptr) return nullptr;
  try {
    argv.push_back(const_cast<char*>(program));
    for (const char* const* argument = arguments; argument != nullptr && *argument != nullptr;
         ++argument) {
      argv.push_back(const_cast<char*>(*argument));
    }
    argv.push_back(nullptr);
  } catch (const std::bad_alloc&) {
    delete child;
    return nullptr;
  }

  // The child reports a failed exec through a close-on-exec pipe: a clean
  // exec closes it unwritten.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    delete child;
    return nullptr;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    delete child;
    return nullptr;
  }
  if (pid == 0) {
    close(report[0]);
    execv(program, argv.data());
    const int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got > 0) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    delete child;
    return nullptr;
  }
  child->pid = pid;
  return child;
}

int waitProcess(ChildProcess* process) {
  if (process == nullptr) return -1;
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(process->pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  delete process;
  if (waited < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);  // the shells' convention
  return -1;
}

bool killProcess(ChildProcess* process) { return process != nullptr && kill(process->pid, SIGKILL) == 0; }

int currentProcessId() { return static_cast<int>(getpid()); }

}  // namespace qf::platform

#endif  // !_WIN32
