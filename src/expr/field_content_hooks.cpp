#include "expr/field_content_hooks.h"

#include "expr/compiled_program.h"
#include "expr/function_support.h"
#include "memo/memo_reader.h"
#include "memo/text_layout.h"
#include "memo/variable_fields.h"
#include "table/dbf_header.h"

namespace qf::expr {

namespace {

// The work area whose driver record is `area`.
WORKAREA* workAreaHolding(const TaskContext& task, const DbfArea& area) {
  if (task.workAreaTable == nullptr) return nullptr;
  for (int i = 0; i < kWorkAreaCount; ++i) {
    WORKAREA* wa = task.workAreaTable[i].area;
    if (wa != nullptr && wa->dbfArea == &area) return wa;
  }
  return nullptr;
}

}  // namespace

// A memo operand is its text as the host reads it (soft line breaks as
// blanks, Windows characters); pictures, blobs and absent values read empty.
// A text longer than the room left in the work buffer fails with its report.
ContentRead readMemoOperand(TaskContext& task, DbfArea& area, const FieldEntry& entry, ValueSlot& slot) {
  WORKAREA* wa = workAreaHolding(task, area);
  if (wa == nullptr) return ContentRead::notAvailable;
  MethodCall call{wa, &area, &task};
  std::uint32_t length = 0;
  memo::ValueKind kind = memo::ValueKind::none;
  platform::GlobalHandle data = memo::readValueData(call, memo::fieldBytesOf(area, entry), length, kind);
  if (data == nullptr || kind != memo::ValueKind::text) {
    if (data != nullptr) platform::globalFree(data);
    return resultText(task, slot, "", 0) ? ContentRead::done : ContentRead::failed;
  }
  auto* bytes = static_cast<std::uint8_t*>(platform::globalLock(data));
  memo::textFromStoredForm(call, bytes, length);
  std::size_t kept = memo::removeSoftBreaks(reinterpret_cast<char*>(bytes), length);
  bool ok = kept <= 0x7FFF && resultText(task, slot, bytes, kept);
  if (kept > 0x7FFF) reportCode(kExprTooManyParameters);
  platform::globalUnlock(data);
  platform::globalFree(data);
  return ok ? ContentRead::done : ContentRead::failed;
}

// A binary variable field reads as the value it holds, in the operand kind
// the compiler chose from the field's type answer. A tagged field may hold
// another kind in another record: that is an error (6700), never a blank.
// The empty value (a new record, an empty text) is the empty value of any
// kind.
ContentRead readVariableOperand(TaskContext& task, DbfArea& area, const FieldEntry& entry, std::uint16_t kind,
                                ValueSlot& slot) {
  WORKAREA* wa = workAreaHolding(task, area);
  if (wa == nullptr || !table::isBinaryVariableField(entry)) return ContentRead::notAvailable;
  MethodCall call{wa, &area, &task};
  memo::VariableValue held;
  memo::VariableText holder;
  if (!memo::readVariableValue(call, entry, held, holder)) return ContentRead::failed;
  using memo::VariableKind;
  const bool empty = held.kind == VariableKind::empty;
  bool ok = false;
  switch (kind) {
    case kFieldCharacter:
    case kFieldDateText:
    case kFieldNumericText:
      if (!empty && held.kind != VariableKind::text) break;
      if (held.textLength > 0x7FFF) {
        reportCode(kExprTooManyParameters);
        return ContentRead::failed;
      }
      return resultText(task, slot, held.text, held.textLength) ? ContentRead::done : ContentRead::failed;
    case kFieldLogical:
      if (!empty && held.kind != VariableKind::logical) break;
      ok = resultLogical(task, slot, held.integer != 0 ? 1 : 0);
      return ok ? ContentRead::done : ContentRead::failed;
    case kFieldDayNumber:
      if (!empty && held.kind != VariableKind::date) break;
      ok = resultNumber(task, slot, held.integer, kTypeDayNumber);
      return ok ? ContentRead::done : ContentRead::failed;
    case kFieldNumber:
      if (!empty && held.kind != VariableKind::number && held.kind != VariableKind::integer) break;
      ok = resultNumber(task, slot, held.kind == VariableKind::number ? held.number : held.integer);
      return ok ? ContentRead::done : ContentRead::failed;
    default:
      break;
  }
  reportCode(kExprType);
  return ContentRead::failed;
}

}  // namespace qf::expr
