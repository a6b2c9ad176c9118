// The records that may satisfy a FOR condition, as the query layer's
// optimiser finds them in the area's other orders: a single-order file's
// build then evaluates its condition only on those (and on none of them
// when the bitmap is exact). The query layer registers the routine
// (query/query_methods.cpp); the default finds nothing, and the build then
// tests every record.
#pragma once

#include <cstdint>

#include "frame/prologue.h"

namespace qf::build {

struct ConditionBitmap {
  std::uint8_t* bits = nullptr;  // host memory, the caller frees it; null: none
  std::int32_t bytes = 0;
  bool exact = false;            // the bits are the condition's answer
};

struct ConditionBitmapHooks {
  ConditionBitmap (*bitmapOf)(MethodCall& call, const std::uint8_t* condition) =
      [](MethodCall&, const std::uint8_t*) { return ConditionBitmap{}; };
};

inline constinit ConditionBitmapHooks conditionBitmapHooks{};

}  // namespace qf::build
