// The index page cache's budget as the host reaches it: an exported entry
// beside the method table. All index files of the process share one budget;
// a host that can spare more memory (or less) sets it once.
#pragma once

#include <cstdint>

#include "frame/call.h"

namespace qf {

struct IndexCacheFigures {
  std::uint32_t budgetBytes;
  std::uint32_t bytesInUse;
  std::uint32_t peakBytes;  // since the driver started or the last reset
  std::uint32_t buffers;
};

enum IndexCacheRequest : std::uint16_t {
  kIndexCacheQuery = 0,      // figures only
  kIndexCacheSetBudget = 1,  // the budget becomes `kilobytes` (at least 256 pages)
  kIndexCacheResetPeak = 2,  // the peak starts again from what is in use
};

}  // namespace qf

// Answers the cache's figures after doing what `request` asks; 1, or 0 for
// an unknown request. `figures` may be null.
extern "C" QF_EXPORT std::uint16_t QF_CALL qorfoxIndexCache(std::uint16_t request, std::uint32_t kilobytes,
                                                            qf::IndexCacheFigures* figures);
