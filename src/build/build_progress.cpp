/*
 * Thins an order build's progress down to a few window messages. The step method scales a count
 * into its half and filters it, reach skips that filter, and both end in sendProgress, which does
 * nothing while the task has no window.
 */
#include "build/build_progress.h"

#include "platform/platform.h"

namespace qf::build {

void forgetClosedProgressWindow(TaskContext& task) {
  if (task.progressWindow != 0 && !platform::isWindow(task.progressWindow)) task.progressWindow = 0;
}

void sendProgress(TaskContext& task, int percent) {
  if (task.progressWindow == 0) return;
  platform::pumpMessages();
  platform::sendMessage(task.progressWindow, platform::kKeyDownMessage,
                        static_cast<std::uintptr_t>(-static_cast<std::intptr_t>(percent)), 0);
}

BuildProgress::BuildProgress(TaskContext& task) : task_(task) { forgetClosedProgressWindow(task_); }

void BuildProgress::send(int percent) {
  last_ = percent;
  sendProgress(task_, percent);
}

void BuildProgress::step(int base, std::uint64_t done, std::uint64_t total) {
  if (total == 0) return;
  // With base 50, 30 of 100 done gives 65, which is odd and not sent; 32 gives 66.
  int percent = base + static_cast<int>(done * 100 / total / 2);
  if (percent < base + 1 || percent > base + 50 || percent == last_ || percent % 2 != 0) return;
  send(percent);
}

void BuildProgress::reach(int percent) { send(percent); }

}  // namespace qf::build
