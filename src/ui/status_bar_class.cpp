// Registration of the status bar window class, counted across its users.
#ifdef _WIN32
#include <mutex>

#include "ui/status_bar.h"

namespace qf::ui {

namespace {
// Guards gRegistrations and is held across the class calls too, so two threads can't both find the
// class absent and register it twice.
std::mutex gRegistrationMutex;
int gRegistrations = 0;
}  // namespace

// Asks which module contains this function's own address. The reference count stays unchanged, so
// callers have nothing to free.
HINSTANCE driverInstance() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&driverInstance), &module);
  return module;
}

bool registerStatusBarClass() {
  std::lock_guard<std::mutex> lock(gRegistrationMutex);
  HINSTANCE instance = driverInstance();
  WNDCLASSA known;
  // A class already registered for this module is only counted.
  if (!GetClassInfoA(instance, kStatusBarClass, &known)) {
    WNDCLASSA wc{};
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
    wc.lpfnWndProc = StatusBarWndProc;
    wc.cbWndExtra = kStatusBarExtraBytes;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kStatusBarClass;
    if (RegisterClassA(&wc) == 0) return false;
  }
  ++gRegistrations;
  return true;
}

void releaseStatusBarClass() {
  std::lock_guard<std::mutex> lock(gRegistrationMutex);
  if (gRegistrations == 0) return;
  // Windows refuses to unregister a class that still has windows. The class then stays, and the
  // next registerStatusBarClass finds it.
  if (--gRegistrations == 0) UnregisterClassA(kStatusBarClass, driverInstance());
}

int statusBarRegistrations() {
  std::lock_guard<std::mutex> lock(gRegistrationMutex);
  return gRegistrations;
}

}  // namespace qf::ui
#endif
