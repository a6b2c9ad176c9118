#include "maintenance/transfer_progress.h"

#include "platform/platform.h"

namespace qf::maintenance {

TransferProgress::TransferProgress(TaskContext& task) : task_(task) {
  if (task_.progressWindow != 0 && !platform::isWindow(task_.progressWindow)) task_.progressWindow = 0;
}

void TransferProgress::send(int percent) {
  last_ = percent;
  if (task_.progressWindow == 0) return;
  platform::pumpMessages();
  platform::sendMessage(task_.progressWindow, platform::kKeyDownMessage,
                        static_cast<std::uintptr_t>(-static_cast<std::intptr_t>(percent)), 0);
}

void TransferProgress::step(std::uint64_t done, std::uint64_t total) {
  if (total == 0 || task_.progressWindow == 0) return;
  std::uint64_t percent = done * 100 / total;
  if (percent < 1 || percent > 100 || static_cast<int>(percent) == last_) return;
  send(static_cast<int>(percent));
}

void TransferProgress::finish() {
  if (last_ != 100) send(100);
}

}  // namespace qf::maintenance
