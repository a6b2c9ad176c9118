// Appending the lines of a text file to a table: fixed-width (SDF) lines
// copied into the record as they stand, or comma-delimited lines whose
// columns fill the fields in order.
#pragma once

#include <cstdint>

#include "frame/prologue.h"

namespace qf::maintenance {

// Imports `path` of `kind` (kTextDelimited or kTextFixedWidth) into the
// call's area; 1, or 0 after a report (records appended so far stay).
int importTextFile(MethodCall& call, const char* path, std::uint16_t kind);

}  // namespace qf::maintenance
