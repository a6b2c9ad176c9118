// The stack machine both evaluators share: operand items push values into
// the work buffer, operator and function items call their row's handler on
// the topmost values. Only the reading of field operands differs, and is
// given as `readField(item, slot)`.
#pragma once

#include <cstring>

#include "expr/compiled_program.h"
#include "expr/evaluator.h"
#include "expr/operator_table.h"
#include "frame/errors.h"

namespace qf::expr {

// Value slots; at most 18 values may wait on the stack, as the type check allows.
inline constexpr int kValueSlots = 20;

// A block comes without its size (the host hands in a bare pointer), so
// the run walks it item by item and stops at its end item: each item is
// read only within its own bytes, and a block the compiler made ends within
// its allocation. kProgramCapacity only caps the walk through a damaged one.
template <class ReadField>
std::uint8_t* runProgram(TaskContext& task, const std::uint8_t* block, ReadField&& readField) {
  ProgramHeader header;
  std::uint8_t* buffer = task.workBuffer;
  if (buffer == nullptr || !decodeHeader(block, kProgramCapacity, header)) {
    reportCode(kExprEvaluation);
    return nullptr;
  }
  clearSilentFailure();
  task.expressionArea = header.areaNumber;
  int room = kWorkBufferSize;
  task.workBufferRoom = static_cast<std::uint16_t>(room);
  auto setRoom = [&](int value) {
    room = value;
    task.workBufferRoom = static_cast<std::uint16_t>(value);
  };

  ValueSlot slots[kValueSlots] = {};
  int depth = 0;
  slots[0].data = buffer;
  // After a value was pushed: account for it and start the next slot behind it.
  auto pushed = [&](ValueSlot& slot) {
    if (slot.length > room) return false;
    setRoom(room - slot.length);
    ++depth;
    slots[depth].data = slot.data + slot.length;
    return true;
  };
  auto damaged = [&]() -> std::uint8_t* {
    reportCode(kExprEvaluation);
    return nullptr;
  };

  for (std::size_t at = header.bodyOffset;;) {
    if (at >= kProgramCapacity) return damaged();
    if (depth + 1 >= kValueSlots) {
      reportError(kExprTooManyParameters, nullptr);
      return nullptr;
    }
    ProgramItem item = decodeItem(block + at, kProgramCapacity - at, kRowLast);
    if (item.form == ProgramItem::Form::end) break;
    ValueSlot& slot = slots[depth];
    switch (item.form) {
      case ProgramItem::Form::row: {
        const OperatorRow& row = kOperatorTable[item.code];
        if (row.handler == nullptr || depth < row.argumentCount) return damaged();
        depth -= row.argumentCount;
        int released = 0;
        for (int i = 0; i < row.argumentCount; ++i) released += slots[depth + i].length;
        setRoom(room + released);
        ValueSlot& first = slots[depth];
        row.handler(&first, task);
        if (first.length < 0) return nullptr;
        if (!pushed(first)) return damaged();
        break;
      }
      case ProgramItem::Form::characterLiteral:
      case ProgramItem::Form::numericLiteral:
        if (!EnsureResultRoom(task, slot, item.literalLength)) return nullptr;
        slot.type = item.form == ProgramItem::Form::numericLiteral ? kTypeNumber : kTypeCharacter;
        std::memcpy(slot.data, item.literal, item.literalLength);
        slot.length = static_cast<std::int16_t>(item.literalLength);
        if (!pushed(slot)) return damaged();
        break;
      case ProgramItem::Form::field:
        if (!readField(item, slot)) {
          // A relation settled for the field may have run into a silent
          // failure of its own; this run's failure is not that one.
          clearSilentFailure();
          return nullptr;
        }
        if (!pushed(slot)) return damaged();
        break;
      default:
        return damaged();
    }
    at += item.size;
  }

  if (depth == 0) return damaged();
  const ValueSlot& result = slots[0];
  task.resultType = result.type;
  task.resultLength = static_cast<std::uint16_t>(result.length);
  if (kWorkBufferSize - room != result.length) reportCode(kExprLength);
  if (!EnsureResultRoom(task, slots[depth], 1)) return nullptr;
  buffer[result.length] = 0;
  return buffer;
}

}  // namespace qf::expr
