// Progress of an order build to the host's status window: WM_KEYDOWN with
// minus the percentage. Reading the records takes 0 to 50 %, writing the
// pages 50 to 100 %; only even steps that differ from the last one are
// sent, and pending window messages run at each.
#pragma once

#include <cstdint>

#include "frame/records.h"

namespace qf::build {

// The status window's part every long operation shares: a window that went
// away since the host set it gets nothing, and each percentage goes as
// WM_KEYDOWN with minus it, after the pending window messages ran.
void forgetClosedProgressWindow(TaskContext& task);
void sendProgress(TaskContext& task, int percent);

class BuildProgress {
 public:
  explicit BuildProgress(TaskContext& task);
  // `done` of `total` in the half that starts at `base` (0 or 50).
  void step(int base, std::uint64_t done, std::uint64_t total);
  // Sends `percent` whatever was sent before.
  void reach(int percent);

 private:
  void send(int percent);
  TaskContext& task_;
  int last_ = -1;
};

}  // namespace qf::build
