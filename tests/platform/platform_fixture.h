// Test fixtures for the platform layer: a scratch directory, and the few
// system-specific helpers the tests need to set up conditions the layer
// itself does not create (an unreadable page, the test program's own path).
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qf::platform::fixture {

#ifdef _WIN32
inline constexpr bool kWindows = true;
inline constexpr const char* kSystemLibrary = "kernel32.dll";
inline constexpr const char* kSystemSymbol = "GetTickCount";
inline constexpr const char* kDriverLibrary = "qorfox.dll";
#else
inline constexpr bool kWindows = false;
inline constexpr const char* kSystemLibrary = "libc.so.6";
inline constexpr const char* kSystemSymbol = "strlen";
inline constexpr const char* kDriverLibrary = "libqorfox.so";
#endif

// Two adjacent pages: the first readable, the second not.
class GuardedPages {
 public:
  GuardedPages() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<char*>(
        VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (base_ != nullptr) VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old);
#else
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* memory =
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = memory == MAP_FAILED ? nullptr : static_cast<char*>(memory);
    if (base_ != nullptr) mprotect(base_ + page_, page_, PROT_NONE);
#endif
  }
  ~GuardedPages() {
    if (base_ == nullptr) return;
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, 2 * page_);
#endif
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  bool ok() const { return base_ != nullptr; }
  char* readable() const { return base_; }
  char* unreadable() const { return base_ + page_; }
  std::size_t pageSize() const { return page_; }

 private:
  char* base_ = nullptr;
  std::size_t page_ = 0;
};

// Full path of the running test program.
inline std::string ownExecutable() {
#ifdef _WIN32
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return length == 0 || length >= sizeof path ? std::string{} : std::string(path, length);
#else
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
#endif
}

// Sets an environment variable of this process (POSIX only; the Windows
// profile does not read the environment).
inline bool setEnvironment([[maybe_unused]] const char* name, [[maybe_unused]] const char* value) {
#ifdef _WIN32
  return false;
#else
  return value == nullptr ? unsetenv(name) == 0 : setenv(name, value, 1) == 0;
#endif
}

// A symbol the test program exports to the dynamic loader (POSIX, with
// -rdynamic), or null.
inline void* programSymbol([[maybe_unused]] const char* name) {
#ifdef _WIN32
  return nullptr;
#else
  return dlsym(RTLD_DEFAULT, name);
#endif
}

// A fresh directory under the system's temporary directory, removed with
// everything in it when the fixture ends.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    static std::atomic<int> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
      auto candidate = base / ("qorfox-platform-" + std::to_string(currentProcessId()) + "-" +
                               std::to_string(counter++));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) root_ = candidate;
    }
  }
  ~ScratchDirectory() {
    std::error_code error;
    if (!root_.empty()) std::filesystem::remove_all(root_, error);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  bool ok() const { return !root_.empty(); }
  std::string path(const std::string& name) const { return (root_ / name).string(); }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace qf::platform::fixture
