// Moving records between the table file and the area's record buffers.
#pragma once

#include <cstdint>

#include "frame/prologue.h"

namespace qf::table {

// Reads record `number` into the record buffer: 1 on success, 0 after a report.
int readRecord(MethodCall& call, std::int32_t number);

}  // namespace qf::table
