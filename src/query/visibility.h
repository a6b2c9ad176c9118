// Whether the current record is visible: the controlling order's scope
// expression, the filter and the deleted switch (and, as it comes, the query
// bitmap). They answer
// navigation's visibility hooks (index/visibility_hook_table.h), registered
// at start-up.
#pragma once

#include "frame/prologue.h"

namespace qf::query {

// Some test beyond the bare record order is active.
bool visibilityTestsActive(const MethodCall& call);
// The current (loaded) record passes every active test.
bool recordVisible(MethodCall& call);

}  // namespace qf::query
