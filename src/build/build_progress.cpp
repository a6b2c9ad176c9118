/*
 * Turns counts of finished work into percentages and sends them as key messages to the task's
 * progress window, sending nothing when there is none.
 */
#include "build/build_progress.h"

#include "platform/platform.h"

namespace qf::build {

BuildProgress::BuildProgress(TaskContext& task) : task_(task) {
  // A window that went away since the host set it gets nothing.
  if (task_.progressWindow != 0 && !platform::isWindow(task_.progressWindow)) task_.progressWindow = 0;
}

void BuildProgress::send(int percent) {
  last_ = percent;
  if (task_.progressWindow == 0) return;
  platform::pumpMessages();
  platform::sendMessage(task_.progressWindow, platform::kKeyDownMessage,
                        static_cast<std::uintptr_t>(-static_cast<std::intptr_t>(percent)), 0);
}

void BuildProgress::step(int base, std::uint64_t done, std::uint64_t total) {
  if (total == 0) return;
  // Each phase fills half the scale: 1 of 4 done at base 50 gives 50 + 25 / 2 = 62, which is sent;
  // 3 of 4 gives 87, odd and so dropped.
  int percent = base + static_cast<int>(done * 100 / total / 2);
  if (percent < base + 1 || percent > base + 50 || percent == last_ || percent % 2 != 0) return;
  send(percent);
}

void BuildProgress::reach(int percent) { send(percent); }

}  // namespace qf::build
