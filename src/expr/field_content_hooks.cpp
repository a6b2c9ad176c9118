#include "expr/field_content_hooks.h"

#include <vector>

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

// A variable field holding text reads as that text, without its padding.
ContentRead readVariableOperand(TaskContext& task, DbfArea& area, const FieldEntry& entry, ValueSlot& slot) {
  WORKAREA* wa = workAreaHolding(task, area);
  if (wa == nullptr || !table::isBinaryVariableField(entry)) return ContentRead::notAvailable;
  MethodCall call{wa, &area, &task};
  std::vector<char> text(static_cast<std::size_t>(entry.length) + 2, '\0');
  VALUE value{};
  value.type = kValueText;
  value.payload.pointer = text.data();
  if (!memo::getVariableValue(call, entry, value)) return ContentRead::failed;
  std::size_t length = strnlen(text.data(), text.size());
  return resultText(task, slot, text.data(), length) ? ContentRead::done : ContentRead::failed;
}

}  // namespace qf::expr
