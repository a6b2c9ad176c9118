// Progress of a pack, a zap or a table conversion to the host's status
// window: the whole percentage of records done, sent only when it changes
// and lies in 1 to 100 (the sending is the order build's).
#pragma once

#include <cstdint>

#include "build/build_progress.h"

namespace qf::maintenance {

class PercentProgress {
 public:
  explicit PercentProgress(TaskContext& task) : window_(task) {}
  void at(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent < 1 || percent > 100 || percent == last_) return;
    last_ = percent;
    window_.reach(percent);
  }
  // 100 %, unless it was the last sent; the next pass counts from 0 again.
  void finish() {
    if (last_ != 100) window_.reach(100);
    last_ = -1;
  }

 private:
  build::BuildProgress window_;
  int last_ = -1;
};

}  // namespace qf::maintenance
