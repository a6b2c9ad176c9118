// The operating-system layer. The driver, the host stand-in and the shell reach
// files, locks, memory, text conversion, clocks and windows only through here,
// so that one backend per platform holds every system call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qf::platform {

// ---------------------------------------------------------------- memory
// Movable global memory: a handle that must be locked to get an address.
using GlobalHandle = void*;
GlobalHandle globalAlloc(std::size_t size);          // zero-filled; null on failure
void* globalLock(GlobalHandle handle);
void globalUnlock(GlobalHandle handle);
void globalFree(GlobalHandle handle);
std::size_t globalSize(GlobalHandle handle);

// True when `size` bytes at `address` cannot all be read by this process.
bool isBadReadPtr(const void* address, std::size_t size);

// ---------------------------------------------------------------- files
// An open operating-system file. kInvalidFile marks a failed open.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidFile = -1;

enum class FileAccess { readOnly, readWrite };
enum class FileShare { exclusive, shared };      // shared: with everyone
enum class FileCreate {
  openExisting,    // fail when the file is missing
  createAlways,    // create, truncating any existing file
  createNew,       // create only when the name is free; never follows a link
};

enum class OpenError { none, notFound, sharingViolation, accessDenied, exists, other };

struct OpenResult {
  FileHandle handle = kInvalidFile;
  OpenError error = OpenError::other;
};

OpenResult openFile(const char* path, FileAccess access, FileShare share, FileCreate create);
bool closeFile(FileHandle file);

// Positioned I/O; 64-bit offsets everywhere. Return the bytes moved, -1 on error.
std::int64_t readAt(FileHandle file, std::int64_t offset, void* buffer, std::size_t count);
std::int64_t writeAt(FileHandle file, std::int64_t offset, const void* buffer, std::size_t count);
std::int64_t fileSize(FileHandle file);               // -1 on error
bool truncateFile(FileHandle file, std::int64_t size); // sets the size exactly
bool flushFile(FileHandle file);                      // to stable storage
// The system's reason why this thread's last write, truncation or flush
// failed ("No space left on device"), as text of at most outSize-1 bytes;
// empty (0) when the last of them succeeded or the system gave none.
std::size_t lastWriteErrorText(char* out, std::size_t outSize);

bool fileExists(const char* path);                    // a file, not a directory
bool deleteFile(const char* path);
bool renameFile(const char* from, const char* to);    // replaces an existing `to`
// Absolute form of `path` (no link resolution); false when it does not fit.
// Where names keep their case, the components that exist are spelt as on
// disk (the lookup that opens files ignores ASCII case), so the path shown
// is the one that exists.
bool fullPath(const char* path, char* out, std::size_t outSize);
std::int64_t freeDiskSpace(const char* path);         // bytes, -1 when unknown

// Byte-range locks, per open handle as on Windows: a second handle (in this
// or another process) is refused an overlapping range, and a handle is also
// refused a range that overlaps one it already holds.
// A shared lock is refused only ranges another handle holds exclusively, so
// that readers do not wait for each other; an exclusive one is refused any
// overlap.
enum class LockResult { granted, refused, invalidArgument, badHandle };
enum class LockKind { exclusive, shared };
LockResult lockRegion(FileHandle file, std::uint64_t offset, std::uint64_t length,
                      LockKind kind = LockKind::exclusive);
bool unlockRegion(FileHandle file, std::uint64_t offset, std::uint64_t length);

// ---------------------------------------------------------------- text
// Case mapping of the ANSI character set (code page 1252), in place.
void upperText(char* text, std::size_t length);
void lowerText(char* text, std::size_t length);
unsigned char upperChar(unsigned char c);
unsigned char lowerChar(unsigned char c);
bool isAlphaChar(unsigned char c);                    // letter in code page 1252
// ANSI (1252) <-> OEM (437); source and destination may be the same buffer.
void ansiToOem(const char* source, char* destination, std::size_t length);
void oemToAnsi(const char* source, char* destination, std::size_t length);
// File names as the file system takes them: on Windows the OEM set (ANSI
// names converted); elsewhere names are UTF-8 bytes and pass unchanged.
// Source and destination may be the same buffer.
void fileNameToSystem(const char* source, char* destination, std::size_t length);
// Upper case for file names, in place: Windows folds the ANSI set; elsewhere
// only ASCII letters, the only ones the file lookup matches ignoring case,
// so that the bytes of a UTF-8 name stay as given.
void upperFileName(char* name, std::size_t length);
// True where file names are kept in the case they are given (the names a
// table's files get follow it); false where the system folds names anyway
// and the driver keeps them in upper case, as it always has there.
bool fileNamesKeepCase();

// A value of the user profile (the "intl" section: sThousand, sDecimal, ...).
// Copies at most outSize-1 characters and a terminator; returns the length.
std::size_t profileString(const char* section, const char* key, const char* defaultValue,
                          char* out, std::size_t outSize);

// ---------------------------------------------------------------- time
std::uint32_t tickCount();                            // milliseconds, wraps
struct LocalTime {
  int year, month, day, hour, minute, second, millisecond, dayOfWeek;  // dayOfWeek 0 = Sunday
};
LocalTime localTime();
void sleepMilliseconds(unsigned milliseconds);

// ---------------------------------------------------------------- windows
using WindowHandle = std::uintptr_t;
inline constexpr unsigned kKeyDownMessage = 0x0100;   // WM_KEYDOWN

// On systems without a window system a "window" is a sink the host registers:
// messages sent to it reach the callback. On Windows these map to real windows.
using MessageSink = std::intptr_t (*)(void* context, unsigned message, std::uintptr_t wParam,
                                      std::intptr_t lParam);
WindowHandle registerMessageSink(MessageSink sink, void* context);
void unregisterMessageSink(WindowHandle window);
bool isWindow(WindowHandle window);
std::intptr_t sendMessage(WindowHandle window, unsigned message, std::uintptr_t wParam,
                          std::intptr_t lParam);
// Lets pending window messages run during long operations.
void pumpMessages();

// Clipboard: one device-independent bitmap (CF_DIB) slot is all the driver uses.
// The bitmap is copied: the caller keeps (and frees) its handle.
bool clipboardPutBitmap(WindowHandle owner, GlobalHandle bitmap);
// Copy of the clipboard's bitmap (caller frees with globalFree), or null.
GlobalHandle clipboardGetBitmap();

// ---------------------------------------------------------------- processes and modules
using ModuleHandle = void*;
ModuleHandle loadLibrary(const char* path);           // null on failure
void* librarySymbol(ModuleHandle module, const char* name);
void freeLibrary(ModuleHandle module);
// Text of string resource `id` of a module; empty when absent. On systems
// without resources the module's exported lookup function stands in.
std::size_t loadModuleString(ModuleHandle module, unsigned id, char* out, std::size_t outSize);

// Directory holding the running executable, with a trailing separator.
bool executableDirectory(char* out, std::size_t outSize);
inline constexpr char kPathSeparator = '/';   // accepted by both systems
// Runs `program` with `arguments` (argv[1..], null-terminated) and waits for
// it; returns its exit code, or -1 when it could not be started.
struct ChildProcess;
ChildProcess* startProcess(const char* program, const char* const* arguments);
int waitProcess(ChildProcess* process);
// Ends a started process at once, as a crash would: nothing of it runs any
// more (no buffers written, no files closed by it). waitProcess still collects it.
bool killProcess(ChildProcess* process);
int currentProcessId();

}  // namespace qf::platform
