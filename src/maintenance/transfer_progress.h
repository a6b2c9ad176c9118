// Progress of a transfer or an import to the host's status window:
// WM_KEYDOWN with minus the percentage, sent only when the whole percentage
// changes, from 1 to 100.
#pragma once

#include <cstdint>

#include "frame/records.h"

namespace qf::maintenance {

class TransferProgress {
 public:
  // Forgets a status window that went away since the host set it.
  explicit TransferProgress(TaskContext& task);
  bool wanted() const { return task_.progressWindow != 0; }
  void step(std::uint64_t done, std::uint64_t total);
  // 100 %, unless it was sent already.
  void finish();

 private:
  void send(int percent);
  TaskContext& task_;
  int last_ = 0;
};

}  // namespace qf::maintenance
