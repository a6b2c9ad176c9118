// The record routines behind the prologue's L and F steps. Records belong to
// the table layer, which registers them here (table/record_loader.cpp).
#pragma once

#include <cstdint>

#include "frame/prologue.h"

namespace qf {

struct RecordLoaderHooks {
  // Reads record `number` into the area's buffer: > 0 when read. Without a
  // record layer no record can be read and the step fails.
  int (*readRecord)(MethodCall& call, std::int32_t number) = [](MethodCall&, std::int32_t) { return 0; };
  // Writes a pending header and record change before the method moves on:
  // > 0 when done. Without a record layer nothing can be pending.
  int (*flushPending)(MethodCall& call) = [](MethodCall&) { return 1; };
};

inline constinit RecordLoaderHooks recordLoaderHooks{};

}  // namespace qf
