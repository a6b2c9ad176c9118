// Key evaluation over an area's record buffer, as order creation fills it
// record by record: the fields come straight from the buffer and its field
// table, and no host service is called for them.
#pragma once

#include <cstdint>

#include "frame/records.h"

namespace qf::expr {

// Runs the key expression on the area's current record buffer; the work
// buffer of the area's task, or null when the evaluation failed.
std::uint8_t* EvaluateBufferKey(const std::uint8_t* block, WORKAREA* wa);
// The same, with numeric text turned into a number and date text into a day
// number (blanks give 0), as for any index key.
std::uint8_t* EvaluateBufferKeyValue(const std::uint8_t* block, WORKAREA* wa);

}  // namespace qf::expr
