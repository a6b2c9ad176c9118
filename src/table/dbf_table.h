// Opening and closing DBF tables.
#pragma once

#include <cstdint>

#include "frame/prologue.h"

namespace qf::table {

// Checks and upper-cases an alias in place: 0 when valid, else the error code.
std::uint16_t checkAlias(char* alias);
// True when another area of the task's table uses `alias` (ignoring case).
bool aliasInUse(const TaskContext& task, const char* alias, const WORKAREA* self);
// Gives up a failed open or creation: frees what the area holds and, with the
// task's cleanup flag, the work area itself.
void abandonArea(WORKAREA* wa, TaskContext* task, bool freeWorkArea);

}  // namespace qf::table
