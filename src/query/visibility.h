// Whether the current record is visible: the controlling order's scope
// expression, the filter, the deleted switch and the query bitmap, in that
// order. They answer navigation's visibility hooks
// (index/visibility_hook_table.h), registered at start-up.
#pragma once

#include <cstdint>

#include "frame/prologue.h"

namespace qf::query {

// Some test beyond the bare record order is active.
bool visibilityTestsActive(const MethodCall& call);
// The current record (read when not loaded) passes every active test.
bool recordVisible(MethodCall& call);
// A logical block's truth on the current record, evaluated for the call's
// area; false when it fails to evaluate.
bool conditionHolds(MethodCall& call, const std::uint8_t* block);
// The source text of the area's query, or null without one.
const char* queryText(const DbfArea& area);

}  // namespace qf::query
