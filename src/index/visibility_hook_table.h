// Whether the current record is visible, as navigation asks it. The tests
// (the deleted switch, and as they come the scope expression, the filter and
// the query bitmap) belong to the query layer, which registers its routines
// (query/visibility.cpp); the defaults are those of an area without any
// test, where every record is visible.
#pragma once

#include "frame/prologue.h"

namespace qf::index {

struct VisibilityHooks {
  // Some test beyond the bare record order is active.
  bool (*visibilityTestsActive)(const MethodCall& call) = [](const MethodCall&) { return false; };
  // The current (loaded) record passes every active test.
  bool (*recordVisible)(MethodCall& call) = [](MethodCall&) { return true; };
};

inline constinit VisibilityHooks visibilityHooks{};

}  // namespace qf::index
