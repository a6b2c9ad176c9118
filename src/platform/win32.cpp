// The Windows backend of the platform layer: a thin pass-through to Win32.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qf::platform {

namespace {

HANDLE toHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Neither value names a file: -1 is also the pseudo handle of the process.
bool plausibleFile(FileHandle file) { return file != kInvalidFile && file != 0; }

// Win32 counts in DWORDs; larger requests are split.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// Saturates instead of wrapping: on a 64-bit build a plain cast would turn a size of 2^32 into 0,
// while this gives MAXDWORD.
DWORD clampToDword(std::size_t value) {
  return static_cast<DWORD>(std::min<std::size_t>(value, MAXDWORD));
}

// Cuts the text to what fits beside the terminator and returns the length without it: "abcdef"
// with outSize 4 leaves "abc" and returns 3. The text itself must not be null.
std::size_t copyTerminated(const char* text, char* out, std::size_t outSize) {
  if (out == nullptr || outSize == 0) return 0;
  const std::size_t length = std::min(std::strlen(text), outSize - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
  return length;
}

// GMEM_MOVEABLE makes GlobalAlloc return a handle rather than an address, so a block has to be
// locked before use. The clipboard also requires movable memory.
constexpr UINT kGlobalFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE;

}  // namespace

// ---------------------------------------------------------------- memory

GlobalHandle globalAlloc(std::size_t size) { return GlobalAlloc(kGlobalFlags, size); }

// Locks on a movable block are counted, so each successful call needs its own globalUnlock.
void* globalLock(GlobalHandle handle) {
  return handle == nullptr ? nullptr : GlobalLock(static_cast<HGLOBAL>(handle));
}

void globalUnlock(GlobalHandle handle) {
  if (handle != nullptr) GlobalUnlock(static_cast<HGLOBAL>(handle));
}

void globalFree(GlobalHandle handle) {
  if (handle != nullptr) GlobalFree(static_cast<HGLOBAL>(handle));
}

std::size_t globalSize(GlobalHandle handle) {
  return handle == nullptr ? 0 : GlobalSize(static_cast<HGLOBAL>(handle));
}

bool isBadReadPtr(const void* address, std::size_t size) {
  // Null is bad even for a size of 0, unlike the raw call.
  if (address == nullptr) return true;
  if (size == 0) return false;
  return IsBadReadPtr(address, size) != 0;
}

// ---------------------------------------------------------------- files

OpenResult openFile(const char* path, FileAccess access, FileShare share, FileCreate create) {
  OpenResult result;
  if (path == nullptr || *path == '\0') {
    result.error = OpenError::notFound;
    return result;
  }
  // Read access is part of every open; the access argument only decides whether writing is added.
  const DWORD desired = GENERIC_READ | (access == FileAccess::readWrite ? GENERIC_WRITE : 0);
  // A share mode of 0 makes any second open fail while this handle lives. The shared mode lets
  // others read and write, but not delete or rename the file, since FILE_SHARE_DELETE is not
  // given.
  const DWORD shareMode = share == FileShare::exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  // The default fails on a missing file. CREATE_ALWAYS empties an existing file, and CREATE_NEW
  // refuses one, which comes back below as OpenError::exists.
  DWORD disposition = OPEN_EXISTING;
  if (create == FileCreate::createAlways) disposition = CREATE_ALWAYS;
  if (create == FileCreate::createNew) disposition = CREATE_NEW;
  HANDLE handle = CreateFileA(path, desired, shareMode, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // The error code belongs to the thread's last failed call, so it is read before any other
    // Win32 call can replace it.
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_BAD_NETPATH:
        result.error = OpenError::notFound;
        break;
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION:
        result.error = OpenError::sharingViolation;
        break;
      case ERROR_ACCESS_DENIED:
      case ERROR_WRITE_PROTECT:
        result.error = OpenError::accessDenied;
        break;
      case ERROR_FILE_EXISTS:
      case ERROR_ALREADY_EXISTS:
        result.error = OpenError::exists;
        break;
      default:
        result.error = OpenError::other;
        break;
    }
    return result;
  }
  result.handle = reinterpret_cast<FileHandle>(handle);
  result.error = OpenError::none;
  return result;
}

bool closeFile(FileHandle file) { return plausibleFile(file) && CloseHandle(toHandle(file)) != 0; }

// Returns the number of bytes read, which is less than count when the file ends first. A real
// error gives -1 even if earlier chunks succeeded, so the buffer may then be partly filled.
std::int64_t readAt(FileHandle file, std::int64_t offset, void* buffer, std::size_t count) {
  if (!plausibleFile(file) || offset < 0 || (buffer == nullptr && count != 0)) return -1;
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // The sum is made in unsigned arithmetic because signed overflow would be undefined; positions
    // beyond INT64_MAX end the read like the end of the file.
    const auto position = static_cast<std::uint64_t>(offset) + done;
    if (position > static_cast<std::uint64_t>(INT64_MAX)) break;
    // The OVERLAPPED carries the position with the request, so no separate seek is needed.
    // Position 0x100000010 splits into Offset 0x10 and OffsetHigh 1.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(position);
    where.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD got = 0;
    if (!ReadFile(toHandle(file), bytes + done,
                  static_cast<DWORD>(std::min(count - done, kMaxTransfer)), &got, &where)) {
      // With an explicit position, a read at or past the end fails with this code instead of
      // succeeding with 0 bytes. Asking for 50 bytes at 80 in a 100-byte file gets 20, then lands
      // here at position 100 and returns 20.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

namespace {
// GetLastError() of this thread's last failed write, truncation or flush;
// ERROR_SUCCESS after one that worked.
thread_local DWORD lastWriteError = ERROR_SUCCESS;

template <class Result>
Result noteWrite(Result result, DWORD error) {
  lastWriteError = error;
  return result;
}
}  // namespace

std::int64_t writeAt(FileHandle file, std::int64_t offset, const void* buffer, std::size_t count) {
  if (!plausibleFile(file) || offset < 0 || (buffer == nullptr && count != 0)) return noteWrite(-1, 0);
  if (count > static_cast<std::uint64_t>(INT64_MAX - offset)) return noteWrite(-1, ERROR_INVALID_PARAMETER);
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const auto position = static_cast<std::uint64_t>(offset) + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(position);
    where.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD put = 0;
    const bool written = WriteFile(toHandle(file), bytes + done,
                                   static_cast<DWORD>(std::min(count - done, kMaxTransfer)), &put, &where) != 0;
    // No progress without an error: the disk is full.
    if (!written) return noteWrite(-1, GetLastError());
    if (put == 0) return noteWrite(-1, ERROR_DISK_FULL);
    done += put;
  }
  return noteWrite(static_cast<std::int64_t>(done), ERROR_SUCCESS);
}

std::size_t lastWriteErrorText(char* out, std::size_t outSize) {
  if (out == nullptr || outSize == 0) return 0;
  out[0] = '\0';
  if (lastWriteError == ERROR_SUCCESS) return 0;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, lastWriteError,
                                0, out, clampToDword(outSize), nullptr);
  // The system's texts end in a full stop and a line break.
  while (length > 0 && (out[length - 1] == '\n' || out[length - 1] == '\r' || out[length - 1] == ' ' ||
                        out[length - 1] == '.')) {
    --length;
  }
  out[length] = '\0';
  return length;
}

std::int64_t fileSize(FileHandle file) {
  LARGE_INTEGER size;
  if (!plausibleFile(file) || !GetFileSizeEx(toHandle(file), &size)) return -1;
  return size.QuadPart;
}

bool truncateFile(FileHandle file, std::int64_t size) {
  if (!plausibleFile(file) || size < 0) return false;
  LARGE_INTEGER position;
  position.QuadPart = size;
  const bool cut = SetFilePointerEx(toHandle(file), position, nullptr, FILE_BEGIN) && SetEndOfFile(toHandle(file));
  return noteWrite(cut, cut ? ERROR_SUCCESS : GetLastError());
}

bool flushFile(FileHandle file) {
  if (!plausibleFile(file)) return false;
  const bool flushed = FlushFileBuffers(toHandle(file)) != 0;
  return noteWrite(flushed, flushed ? ERROR_SUCCESS : GetLastError());
}

// A directory gives false, and so does a path whose attributes cannot be read for whatever reason.
bool fileExists(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool deleteFile(const char* path) {
  return path != nullptr && *path != '\0' && DeleteFileA(path) != 0;
}

// An existing target is replaced. MOVEFILE_COPY_ALLOWED lets a move to another volume work as a
// copy followed by a delete.
bool renameFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0') return false;
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
}

bool fullPath(const char* path, char* out, std::size_t outSize) {
  if (path == nullptr || *path == '\0' || out == nullptr || outSize == 0) return false;
  // On success the returned length leaves out the terminator, so a 9-character path needs outSize
  // 10: 9 < 10 passes. With outSize 9 the call returns 10, and the test below fails.
  const DWORD room = clampToDword(outSize);
  const DWORD length = GetFullPathNameA(path, room, out, nullptr);
  // A result that does not fit comes back as the size it needs.
  return length != 0 && length < room;
}

// Gives the bytes available to the calling user, which a disk quota can make smaller than the free
// total, capped at INT64_MAX, or -1 on failure. A null or empty path asks about the disk of the
// current directory.
std::int64_t freeDiskSpace(const char* path) {
  ULARGE_INTEGER available;
  if (path == nullptr || *path == '\0') {
    return GetDiskFreeSpaceExA(nullptr, &available, nullptr, nullptr)
               ? static_cast<std::int64_t>(std::min<ULONGLONG>(available.QuadPart, INT64_MAX))
               : -1;
  }
  if (GetDiskFreeSpaceExA(path, &available, nullptr, nullptr)) {
    return static_cast<std::int64_t>(std::min<ULONGLONG>(available.QuadPart, INT64_MAX));
  }
  // The call wants a directory: a file's path asks about the disk it is on.
  char full[MAX_PATH + 1];
  char* name = nullptr;
  const DWORD length = GetFullPathNameA(path, sizeof full, full, &name);
  // The name pointer is null when the path has no last component to cut off. Otherwise writing a
  // terminator there keeps the directory: "C:\data\a.db" becomes "C:\data\", which is then asked
  // about.
  if (length == 0 || length >= sizeof full || name == nullptr || name == full) return -1;
  *name = '\0';
  if (!GetDiskFreeSpaceExA(full, &available, nullptr, nullptr)) return -1;
  return static_cast<std::int64_t>(std::min<ULONGLONG>(available.QuadPart, INT64_MAX));
}

namespace {
constexpr std::uint64_t kLockSpace = std::uint64_t{1} << 63;  // as far as the POSIX side reaches
}

LockResult lockRegion(FileHandle file, std::uint64_t offset, std::uint64_t length, LockKind kind) {
  if (length == 0 || offset > kLockSpace || length > kLockSpace - offset) {
    return LockResult::invalidArgument;
  }
  if (!plausibleFile(file)) return LockResult::badHandle;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(toHandle(file), flags, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at)) {
    return LockResult::granted;
  }
  switch (GetLastError()) {
    case ERROR_INVALID_HANDLE:
      return LockResult::badHandle;
    case ERROR_INVALID_PARAMETER:
      return LockResult::invalidArgument;
    default:
      return LockResult::refused;
  }
}

// The range must be exactly one that was locked: Windows neither releases part of a locked region
// nor joins two adjacent ones in a single call.
bool unlockRegion(FileHandle file, std::uint64_t offset, std::uint64_t length) {
  if (length == 0 || !plausibleFile(file)) return false;
  return UnlockFile(toHandle(file), static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32),
                    static_cast<DWORD>(length), static_cast<DWORD>(length >> 32)) != 0;
}

// ---------------------------------------------------------------- text

void upperText(char* text, std::size_t length) {
  if (text == nullptr) return;
  // The length alone decides how far this goes, so zero bytes inside the text do not stop it and
  // no terminator is needed. The split keeps each chunk within a DWORD.
  for (std::size_t done = 0; done < length;) {
    const DWORD chunk = static_cast<DWORD>(std::min(length - done, kMaxTransfer));
    CharUpperBuffA(text + done, chunk);
    done += chunk;
  }
}

void lowerText(char* text, std::size_t length) {
  if (text == nullptr) return;
  for (std::size_t done = 0; done < length;) {
    const DWORD chunk = static_cast<DWORD>(std::min(length - done, kMaxTransfer));
    CharLowerBuffA(text + done, chunk);
    done += chunk;
  }
}

unsigned char upperChar(unsigned char c) {
  // Uses the same system call as upperText, so a single byte follows the same language rules as a
  // buffer.
  char text = static_cast<char>(c);
  CharUpperBuffA(&text, 1);
  return static_cast<unsigned char>(text);
}

unsigned char lowerChar(unsigned char c) {
  char text = static_cast<char>(c);
  CharLowerBuffA(&text, 1);
  return static_cast<unsigned char>(text);
}

bool isAlphaChar(unsigned char c) { return IsCharAlphaA(static_cast<CHAR>(c)) != 0; }

void ansiToOem(const char* source, char* destination, std::size_t length) {
  if (source == nullptr || destination == nullptr) return;
  // Conversion is byte for byte in length and adds no terminator, so the destination needs room
  // for exactly length bytes.
  for (std::size_t done = 0; done < length;) {
    const DWORD chunk = static_cast<DWORD>(std::min(length - done, kMaxTransfer));
    CharToOemBuffA(source + done, destination + done, chunk);
    done += chunk;
  }
}

void oemToAnsi(const char* source, char* destination, std::size_t length) {
  if (source == nullptr || destination == nullptr) return;
  for (std::size_t done = 0; done < length;) {
    const DWORD chunk = static_cast<DWORD>(std::min(length - done, kMaxTransfer));
    OemToCharBuffA(source + done, destination + done, chunk);
    done += chunk;
  }
}

void fileNameToSystem(const char* source, char* destination, std::size_t length) {
  ansiToOem(source, destination, length);
}

void upperFileName(char* name, std::size_t length) { upperText(name, length); }
bool fileNamesKeepCase() { return false; }

std::size_t profileString(const char* section, const char* key, const char* defaultValue, char* out,
                          std::size_t outSize) {
  if (out == nullptr || outSize == 0) return 0;
  // Both paths below read the default as a string, and copyTerminated would call strlen on it, so
  // null is turned into an empty string first.
  const char* fallback = defaultValue == nullptr ? "" : defaultValue;
  // A null section or key would list names instead of reading a value.
  if (section == nullptr || key == nullptr) return copyTerminated(fallback, out, outSize);
  return GetProfileStringA(section, key, fallback, out, clampToDword(outSize));
}

// ---------------------------------------------------------------- time

std::uint32_t tickCount() { return GetTickCount(); }

LocalTime localTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // The values are matched by position. SYSTEMTIME keeps the weekday between month and day, but
  // here it goes last, so the order of LocalTime's members must agree with this list. Sunday is 0.
  return LocalTime{now.wYear,   now.wMonth,  now.wDay,          now.wHour,
                   now.wMinute, now.wSecond, now.wMilliseconds, now.wDayOfWeek};
}

void sleepMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }

// ---------------------------------------------------------------- windows

namespace {

constexpr char kSinkClass[] = "QorfoxMessageSink";

// One is allocated per registered sink and kept in its window's user data. The window's
// registration owns it, and unregisterMessageSink frees it.
struct SinkTarget {
  MessageSink callback;
  void* context;
};

LRESULT CALLBACK sinkProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The user data is null while a window is being created, after a sink is detached, and for the
  // clipboard owner window. Default handling applies then; otherwise the sink's result is returned
  // as it is, with no default handling afterwards.
  auto* target = reinterpret_cast<SinkTarget*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (target != nullptr) return target->callback(target->context, message, wParam, lParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

// The module holding this code: the DLL when built into one, else the program.
HINSTANCE ownModule() {
  // The procedure's own address identifies the module. The unchanged-refcount flag means the
  // handle is only borrowed and must not be released with FreeLibrary.
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&sinkProcedure), &module);
  return module;
}

// Guards classRegistered and the registration itself, so that two threads creating their first
// window do not both register the class.
std::mutex classMutex;
bool classRegistered = false;

bool ensureSinkClass() {
  std::lock_guard guard(classMutex);
  if (classRegistered) return true;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = sinkProcedure;
  windowClass.hInstance = ownModule();
  windowClass.lpszClassName = kSinkClass;
  if (RegisterClassA(&windowClass) == 0) {
    // A DLL's classes outlive an unload: replace a stale registration that
    // may point at the old copy of the window procedure.
    if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    // This fails while a window of the class still exists. The second registration then reports
    // the class as existing, which is accepted as well.
    UnregisterClassA(kSinkClass, windowClass.hInstance);
    if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return false;
    }
  }
  classRegistered = true;
  return true;
}

HWND createSinkWindow() {
  if (!ensureSinkClass()) return nullptr;
  // HWND_MESSAGE makes a message-only window: it is never shown and gets no broadcasts. It belongs
  // to the calling thread, which must handle messages for posted ones to reach the sink.
  return CreateWindowExA(0, kSinkClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ownModule(),
                         nullptr);
}

// Comparing the window procedure keeps unregisterMessageSink from treating another window's user
// data as a SinkTarget and deleting it.
bool isSinkWindow(HWND window) {
  return IsWindow(window) &&
         GetWindowLongPtrA(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&sinkProcedure);
}

}  // namespace

WindowHandle registerMessageSink(MessageSink sink, void* context) {
  if (sink == nullptr) return 0;
  // Allocated before the window so that running out of memory leaves no window to destroy; if the
  // window fails instead, the target is deleted.
  auto* target = new (std::nothrow) SinkTarget{sink, context};
  if (target == nullptr) return 0;
  HWND window = createSinkWindow();
  if (window == nullptr) {
    delete target;
    return 0;
  }
  // From here on the sink gets messages; those sent during creation have already gone to default
  // handling. The context must stay valid until the sink is unregistered.
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(target));
  return reinterpret_cast<WindowHandle>(window);
}

// Must run on the thread that registered the sink, because DestroyWindow works only for windows of
// the calling thread. Zero, dead or foreign handles are ignored.
void unregisterMessageSink(WindowHandle window) {
  HWND handle = reinterpret_cast<HWND>(window);
  if (window == 0 || !isSinkWindow(handle)) return;
  // Detach first so that the destroy messages do not reach the sink.
  auto* target = reinterpret_cast<SinkTarget*>(SetWindowLongPtrA(handle, GWLP_USERDATA, 0));
  DestroyWindow(handle);
  delete target;
}

bool isWindow(WindowHandle window) {
  return window != 0 && IsWindow(reinterpret_cast<HWND>(window)) != 0;
}

// Waits until the window has handled the message, even across threads. A result of 0 may mean a
// window that no longer exists or simply a sink that returned 0.
std::intptr_t sendMessage(WindowHandle window, unsigned message, std::uintptr_t wParam,
                          std::intptr_t lParam) {
  if (!isWindow(window)) return 0;
  return SendMessageA(reinterpret_cast<HWND>(window), message, wParam, lParam);
}

void pumpMessages() {
  MSG message;
  // Takes whatever is queued for the calling thread and returns once the queue is empty, without
  // waiting for more.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Leave the quit request for the program's own loop.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

namespace {

// The clipboard may be held by another program for a moment.
bool openClipboardRetrying(HWND owner) {
  // Ten tries with a pause of 10 ms after each, so a clipboard that stays busy costs about 100 ms
  // before this gives up.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (OpenClipboard(owner)) return true;
    Sleep(10);
  }
  return false;
}

// Returns a new block that the caller owns, or null with nothing left allocated. The source is
// unlocked again and keeps its owner.
HGLOBAL copyGlobal(HGLOBAL source) {
  const SIZE_T size = GlobalSize(source);
  const void* from = GlobalLock(source);
  if (from == nullptr) return nullptr;
  HGLOBAL copy = GlobalAlloc(kGlobalFlags, size);
  void* to = copy != nullptr ? GlobalLock(copy) : nullptr;
  if (to != nullptr) {
    std::memcpy(to, from, size);
    // The copy has to be unlocked before it is handed on, since SetClipboardData expects memory
    // that is not locked.
    GlobalUnlock(copy);
  } else if (copy != nullptr) {
    GlobalFree(copy);
    copy = nullptr;
  }
  GlobalUnlock(source);
  return copy;
}

// Owner for clipboard data put without a window: emptying the clipboard with
// no owner would make the following SetClipboardData fail.
HWND backendClipboardOwner() {
  // Created at first use and kept for later calls. The window belongs to whichever thread gets
  // here first.
  static HWND owner = createSinkWindow();
  return owner;
}

}  // namespace

bool clipboardPutBitmap(WindowHandle owner, GlobalHandle bitmap) {
  if (bitmap == nullptr) return false;
  HWND ownerWindow = owner != 0 ? reinterpret_cast<HWND>(owner) : backendClipboardOwner();
  // The system takes what SetClipboardData is given; it gets a copy so that
  // the caller's handle stays the caller's.
  HGLOBAL copy = copyGlobal(static_cast<HGLOBAL>(bitmap));
  if (copy == nullptr) return false;
  // The copy is already made at this point, so the clipboard is held only for the exchange itself;
  // each failure from here on has to free it.
  if (!openClipboardRetrying(ownerWindow)) {
    GlobalFree(copy);
    return false;
  }
  // Emptying also makes ownerWindow the clipboard owner, which SetClipboardData depends on, so it
  // must come first.
  EmptyClipboard();
  const bool placed = SetClipboardData(CF_DIB, copy) != nullptr;
  CloseClipboard();
  // After success the system owns the copy and freeing it would damage the clipboard; after a
  // failure it is still ours to free.
  if (!placed) GlobalFree(copy);
  return placed;
}

GlobalHandle clipboardGetBitmap() {
  if (!openClipboardRetrying(nullptr)) return nullptr;
  // This handle belongs to the clipboard and may be used only while it is open, so the copy is
  // taken before CloseClipboard. The caller owns the copy and releases it with globalFree.
  HANDLE data = GetClipboardData(CF_DIB);
  HGLOBAL copy = data != nullptr ? copyGlobal(static_cast<HGLOBAL>(data)) : nullptr;
  CloseClipboard();
  return copy;
}

// ---------------------------------------------------------------- processes and modules

ModuleHandle loadLibrary(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  return LoadLibraryA(path);
}

void* librarySymbol(ModuleHandle module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  const FARPROC procedure = GetProcAddress(static_cast<HMODULE>(module), name);
  void* address = nullptr;
  // C++ does not promise a cast from a function pointer to void*, so the bits are copied, which
  // needs both to have the same size.
  static_assert(sizeof address == sizeof procedure);
  std::memcpy(&address, &procedure, sizeof address);
  return address;
}

void freeLibrary(ModuleHandle module) {
  if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

std::size_t loadModuleString(ModuleHandle module, unsigned id, char* out, std::size_t outSize) {
  if (out == nullptr || outSize == 0) return 0;
  // Set early so that the failure paths after this leave an empty string rather than old contents.
  out[0] = '\0';
  if (id > 0xFFFF) return 0;  // string resource ids are 16 bits
  // A null module means the program's executable, even when this code is built into a DLL.
  HMODULE from = module != nullptr ? static_cast<HMODULE>(module) : GetModuleHandleA(nullptr);
  const int room = static_cast<int>(std::min<std::size_t>(outSize, INT_MAX));
  const int length = LoadStringA(from, id, out, room);
  if (length <= 0) {
    out[0] = '\0';
    return 0;
  }
  return static_cast<std::size_t>(length);
}

// The result keeps its trailing separator: "C:\app\tool.exe" gives "C:\app\", 7 characters, so
// outSize must be at least 8. A directory that does not fit is refused, not cut.
bool executableDirectory(char* out, std::size_t outSize) {
  if (out == nullptr || outSize == 0) return false;
  std::vector<char> buffer;
  DWORD length = 0;
  // Doubles from 260 until the name fits; the last try is 33280, the first size to reach the limit
  // below.
  for (DWORD room = MAX_PATH;; room *= 2) {
    try {
      buffer.resize(room);
    } catch (const std::bad_alloc&) {
      return false;
    }
    length = GetModuleFileNameA(nullptr, buffer.data(), room);
    if (length == 0) return false;
    if (length < room) break;  // a cut name fills the buffer
    if (room >= 32768) return false;
  }
  std::size_t keep = length;
  while (keep > 0 && buffer[keep - 1] != '\\' && buffer[keep - 1] != '/') --keep;
  if (keep == 0 || keep + 1 > outSize) return false;
  std::memcpy(out, buffer.data(), keep);
  out[keep] = '\0';
  return true;
}

// Owns the process handle from startProcess until waitProcess closes it. The open handle keeps the
// exit code readable after the process has ended.
struct ChildProcess {
  HANDLE process;
};

namespace {

// Quotes one argument so that the C runtime's command-line parser gives it
// back unchanged.
void appendQuoted(std::string& line, const char* argument) {
  if (!line.empty()) line += ' ';
  // Plain arguments go in as they are. An empty one must be quoted, or it would vanish from the
  // line and shift the arguments after it.
  if (*argument != '\0' && std::strpbrk(argument, " \t\n\v\"") == nullptr) {
    line += argument;
    return;
  }
  line += '"';
  // Backslashes are held back and counted because their meaning depends on what follows: they are
  // special only in front of a quote.
  std::size_t backslashes = 0;
  for (const char* c = argument;; ++c) {
    if (*c == '\\') {
      ++backslashes;
      continue;
    }
    if (*c == '\0') {
      // The closing quote comes next, so the run is doubled. An argument ending in one backslash
      // gets two; with one, the parser would take the closing quote as text.
      line.append(backslashes * 2, '\\');
      break;
    }
    if (*c == '"') {
      // Doubling keeps the backslashes and one more escapes the quote: one backslash before a
      // quote becomes three.
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    line += *c;
    backslashes = 0;
  }
  line += '"';
}

}  // namespace

// The arguments end at a null pointer, and the array itself may be null. They must not repeat the
// program, which is put first here as the child's argument 0. The result must go to waitProcess to
// be released.
ChildProcess* startProcess(const char* program, const char* const* arguments) {
  if (program == nullptr || *program == '\0') return nullptr;
  std::string commandLine;
  try {
    appendQuoted(commandLine, program);
    for (const char* const* argument = arguments; argument != nullptr && *argument != nullptr;
         ++argument) {
      appendQuoted(commandLine, *argument);
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Allocated before the process starts, so that a failed allocation cannot leave a running child
  // that nobody holds.
  auto* child = new (std::nothrow) ChildProcess{nullptr};
  if (child == nullptr) return nullptr;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  // Naming the program separately means it is not searched for along PATH. FALSE keeps the child
  // from inheriting this process's handles.
  if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &created)) {
    delete child;
    return nullptr;
  }
  // Closing the thread handle does not stop the thread; only the process handle is needed later.
  CloseHandle(created.hThread);
  child->process = created.hProcess;
  return child;
}

// Blocks until the child ends, then frees the object whatever the outcome, so it may be called
// once and the pointer is dead afterwards. A child that exits with 0xFFFFFFFF also gives -1, the
// same as a failed wait.
int waitProcess(ChildProcess* process) {
  if (process == nullptr) return -1;
  int result = -1;
  DWORD exitCode = 0;
  if (WaitForSingleObject(process->process, INFINITE) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(process->process, &exitCode)) {
    result = static_cast<int>(exitCode);
  }
  CloseHandle(process->process);
  delete process;
  return result;
}

bool killProcess(ChildProcess* process) {
  // Neither closes the handle nor frees the object, so waitProcess is still needed; it returns 137
  // if this call is what ended the child.
  return process != nullptr && TerminateProcess(process->process, 137) != 0;
}

int currentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

}  // namespace qf::platform

#endif  // _WIN32
