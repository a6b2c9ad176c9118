// The scope of the controlling order: its low and high bounds in the order's
// key form, which navigation keeps the area within, and the scope
// expression, which tells the visibility test whether a record lies inside.
// The scope belongs to the order: it stays with it when another order takes
// control and goes when the order closes (index/scope_bound.h).
#pragma once

#include <cstdint>

#include "frame/prologue.h"

namespace qf::query {

// Sets the controlling order's scope from the texts; 0 without a controlling
// order (no report) or when the scope expression cannot be made (the bounds
// stay set).
std::uint16_t setScope(MethodCall& call, DBSCOPE& scope);
// Frees the controlling order's scope; every order's caches are reset.
void clearScope(MethodCall& call);

}  // namespace qf::query
