/*
 * Turns counts of work done into whole percentages and passes on those that differ from the last
 * one sent.
 */
#include "maintenance/transfer_progress.h"

#include "build/build_progress.h"

namespace qf::maintenance {

TransferProgress::TransferProgress(TaskContext& task) : task_(task) { build::forgetClosedProgressWindow(task_); }

void TransferProgress::send(int percent) {
  last_ = percent;
  build::sendProgress(task_, percent);
}

void TransferProgress::step(std::uint64_t done, std::uint64_t total) {
  if (total == 0 || task_.progressWindow == 0) return;
  std::uint64_t percent = done * 100 / total;
  // With 300 records, records 1 and 2 give 0 and send nothing; record 3 sends 1.
  if (percent < 1 || percent > 100 || static_cast<int>(percent) == last_) return;
  send(static_cast<int>(percent));
}

void TransferProgress::finish() {
  if (last_ != 100) send(100);
}

}  // namespace qf::maintenance
