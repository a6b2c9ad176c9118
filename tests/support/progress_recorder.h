// A window of the host's that records the progress percentages the driver
// sends it (WM_KEYDOWN with minus the percentage), set as the task's status
// window for the recorder's lifetime.
#pragma once

#include <vector>

#include "frame/records.h"
#include "platform/platform.h"

namespace qf::test {

class ProgressRecorder {
 public:
  explicit ProgressRecorder(TaskContext& task) : task_(task) {
    window_ = platform::registerMessageSink(&ProgressRecorder::receive, &percents_);
    task_.progressWindow = window_;
  }
  ~ProgressRecorder() {
    task_.progressWindow = 0;
    platform::unregisterMessageSink(window_);
  }
  ProgressRecorder(const ProgressRecorder&) = delete;
  ProgressRecorder& operator=(const ProgressRecorder&) = delete;

  platform::WindowHandle window() const { return window_; }
  const std::vector<int>& percents() const { return percents_; }

 private:
  static std::intptr_t receive(void* context, unsigned message, std::uintptr_t wParam, std::intptr_t) {
    if (message == platform::kKeyDownMessage) {
      static_cast<std::vector<int>*>(context)->push_back(-static_cast<int>(static_cast<std::intptr_t>(wParam)));
    }
    return 0;
  }

  TaskContext& task_;
  std::vector<int> percents_;
  platform::WindowHandle window_ = 0;
};

}  // namespace qf::test
