// A bar on the terminal while the driver works through a long operation
// (an order build, a pack, an import), fed by the driver's progress messages
// to a window of the shell's own. Off a terminal it shows nothing.
#pragma once

#include <string>

#include "platform/platform.h"

namespace qf::shell {

class Shell;

class ProgressBar {
 public:
  ProgressBar(Shell& shell, std::string label);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

 private:
  static std::intptr_t receive(void* context, unsigned message, std::uintptr_t wParam, std::intptr_t);

  Shell& shell_;
  std::string label_;
  platform::WindowHandle window_ = 0;
  bool shown_ = false;
};

}  // namespace qf::shell
