// Reading a field operand of a program into a value slot.
#pragma once

#include "expr/compiled_program.h"
#include "expr/value_slot.h"
#include "frame/records.h"

namespace qf::expr {

// For the evaluation of current records: the item's own area, switched to
// while the field is read, with a pending relation of that area settled
// first. Fields of this driver's areas are read from the record buffer;
// others through the host. False after a report.
bool readRecordField(TaskContext& task, const ProgramItem& item, ValueSlot& slot);

// For key evaluation over a record buffer: the field of `area` by number,
// whatever area the item names; no host service, no area switch.
bool readBufferField(TaskContext& task, DbfArea& area, const ProgramItem& item, ValueSlot& slot);

}  // namespace qf::expr
