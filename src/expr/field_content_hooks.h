// Where expression operands meet memo and variable-length fields. Until the
// memo file routines and the variable-field reader exist, neither has
// anything to give: operands of such fields read the bytes stored in the
// record, as every other character operand does.
#pragma once

#include "expr/value_slot.h"
#include "frame/records.h"

namespace qf::expr {

enum class ContentRead { notAvailable, done, failed };

// The text of memo field `entry` of the area's current record, into the slot
// (room checked by the callee).
ContentRead readMemoOperand(TaskContext& task, DbfArea& area, const FieldEntry& entry, ValueSlot& slot);
// The contents of variable field `entry` as character bytes.
ContentRead readVariableOperand(TaskContext& task, DbfArea& area, const FieldEntry& entry, ValueSlot& slot);

}  // namespace qf::expr
