// Where expression operands meet memo and binary variable fields: their
// values, not the bytes stored in the record.
#pragma once

#include "expr/value_slot.h"
#include "frame/records.h"

namespace qf::expr {

enum class ContentRead { notAvailable, done, failed };

// The text of memo field `entry` of the area's current record, into the slot
// (room checked by the callee).
ContentRead readMemoOperand(TaskContext& task, DbfArea& area, const FieldEntry& entry, ValueSlot& slot);
// The value of binary variable field `entry` as an operand of kind `kind`;
// a value of another kind fails with 6700.
ContentRead readVariableOperand(TaskContext& task, DbfArea& area, const FieldEntry& entry, std::uint16_t kind,
                                ValueSlot& slot);

}  // namespace qf::expr
