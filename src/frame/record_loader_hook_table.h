// The record reader behind the prologue's L step. Records belong to the
// table layer, which registers its reader here (table/record_loader.cpp).
#pragma once

#include <cstdint>

#include "frame/prologue.h"

namespace qf {

struct RecordLoaderHooks {
  // Reads record `number` into the area's buffer: > 0 when read. Without a
  // record layer no record can be read and the step fails.
  int (*readRecord)(MethodCall& call, std::int32_t number) = [](MethodCall&, std::int32_t) { return 0; };
};

inline constinit RecordLoaderHooks recordLoaderHooks{};

}  // namespace qf
