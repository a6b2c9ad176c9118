// What must hold of an area between methods: the cursor and lock state are
// changed by a few routines, and this check, run after every method in the
// sanitizer build, catches a method that left them inconsistent.
#pragma once

#include "frame/records.h"

namespace qf {

// The first broken rule of an open area's state, or null when all hold.
const char* brokenAreaRule(const DbfArea& area);

// In builds with QORFOX_CHECK_INVARIANTS: stops the process with the rule
// and the method's name when one is broken. Elsewhere it is nothing at all,
// not even a call on the path of every method.
#ifdef QORFOX_CHECK_INVARIANTS
void checkAreaInvariants(const TaskContext* task, const WORKAREA* wa, const char* method) noexcept;
#else
inline void checkAreaInvariants(const TaskContext*, const WORKAREA*, const char*) noexcept {}
#endif

}  // namespace qf
