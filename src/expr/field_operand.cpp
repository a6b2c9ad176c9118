/*
 * Fetches a field operand for a running program and leaves it in a value slot as text, a truth
 * value or a double, as the operand kind asks. readRecordField makes the item's area current,
 * settles a relation pending there, then reads this driver's own record buffer or, where the table
 * is not its own or no record is loaded, asks the host by field name. readBufferField skips those
 * steps and reads the buffer of the area it is given. Stored bytes are converted in
 * storeFieldValue, while memo and variable fields are first offered to the content hooks. A false
 * return means the slot holds no usable value.
 */
#include "expr/field_operand.h"

#include <cstring>

#include "expr/evaluator.h"
#include "expr/field_content_hooks.h"
#include "expr/host_calls.h"
#include "expr/operator_table.h"
#include "expr/work_buffer_snapshot.h"
#include "frame/errors.h"
#include "frame/relation_hook_table.h"
#include "values/value_conversions.h"

namespace qf::expr {

namespace {

constexpr std::size_t kDateTextLength = 8;

bool isTrueLetter(std::uint8_t c) { return c == 'T' || c == 't' || c == 'Y' || c == 'y'; }

double dayNumberOfStoredDate(const std::uint8_t* stored, std::size_t length) {
  char text[kDateTextLength];
  std::memset(text, ' ', sizeof text);
  // Short text keeps its trailing blanks, longer text is cut to eight characters, and a null
  // pointer reads as a blank date.
  if (stored != nullptr) std::memcpy(text, stored, length < sizeof text ? length : sizeof text);
  double day = 0.0;
  values::dateTextToDayNumber(text, &day);
  return day;
}

bool storeNumber(TaskContext& task, ValueSlot& slot, std::uint16_t type, double value) {
  if (!EnsureResultRoom(task, slot, kNumberSize)) return false;
  std::memcpy(slot.data, &value, sizeof value);
  slot.type = type;
  slot.length = kNumberSize;
  return true;
}

// Puts a field's stored bytes into the slot in the form of operand kind `kind`.
bool storeFieldValue(TaskContext& task, ValueSlot& slot, std::uint16_t kind, const std::uint8_t* stored,
                     std::size_t length, std::uint16_t decimals) {
  // A null `stored` stands for an absent value: blanks for the text kinds, false for a logical, a
  // blank date or 0 for the numeric ones.
  switch (kind) {
    case kFieldCharacter:
    case kFieldDateText:
    case kFieldNumericText:
      if (!EnsureResultRoom(task, slot, length)) return false;
      if (stored != nullptr) {
        std::memcpy(slot.data, stored, length);
      } else {
        std::memset(slot.data, ' ', length);
      }
      // The type follows the operand kind in the program, not the field's own type letter.
      slot.type = kOperatorTable[kind].resultType;
      slot.length = static_cast<std::int16_t>(length);
      // The stored separator may be a comma; the text form always has '.'.
      if (kind == kFieldNumericText && decimals > 0) {
        // With length 8 and 2 decimals the separator sits at index 5, so "   12,50" becomes "
        // 12.50". A field too short to hold a separator and its decimals is left as it is.
        if (decimals + 1u <= length) slot.data[length - decimals - 1] = '.';
        task.lastNumericDecimals = decimals;
      }
      return true;
    case kFieldLogical: {
      if (!EnsureResultRoom(task, slot, kLogicalSize)) return false;
      // Only the first byte counts; a blank or any letter other than T or Y, in either case, is
      // false.
      std::int32_t truth = stored != nullptr && length > 0 && isTrueLetter(stored[0]) ? 1 : 0;
      std::memcpy(slot.data, &truth, sizeof truth);
      slot.type = kTypeLogical;
      slot.length = kLogicalSize;
      return true;
    }
    case kFieldDayNumber:
      return storeNumber(task, slot, kTypeDayNumber, dayNumberOfStoredDate(stored, length));
    case kFieldNumber:
      return storeNumber(task, slot, kTypeNumber,
                         stored != nullptr ? values::textToDouble(reinterpret_cast<const char*>(stored), length) : 0.0);
    default:
      reportCode(kExprEvaluation);
      return false;
  }
}

// A field of one of this driver's tables, read from its record buffer.
bool readStoredField(TaskContext& task, DbfArea& area, std::uint16_t number, std::uint16_t kind, ValueSlot& slot) {
  // Field numbers start at 1, so zero would index before the table.
  if (number == 0 || number > area.fieldCount) {
    reportCode(kExprEvaluation);
    return false;
  }
  FieldEntry entry = area.fieldTable[number - 1];
  // The field must lie wholly inside the record, or the read would run past it. Ending exactly at
  // the record length is allowed: offset 90 and length 10 fit a record of 100.
  if (entry.offset + static_cast<std::size_t>(entry.length) > area.recordLength) {
    reportCode(kExprEvaluation);
    return false;
  }
  ContentRead read = ContentRead::notAvailable;
  // A memo field asked for as any other kind skips the hook and is converted from its stored
  // bytes.
  if (entry.type == 'M' && (kind == kFieldCharacter || kind == kFieldDateText || kind == kFieldNumericText)) {
    read = readMemoOperand(task, area, entry, slot);
  }
  if (entry.type == 'V') read = readVariableOperand(task, area, entry, kind, slot);
  // notAvailable falls through to the stored bytes, for instance for a 'V' field that is not a
  // binary variable field; a failed hook ends the read instead.
  if (read != ContentRead::notAvailable) return read == ContentRead::done;
  return storeFieldValue(task, slot, kind, area.recordBuffer + entry.offset, entry.length, entry.decimals);
}

// A field of the current area (already switched to) asked of the host by name.
bool readHostField(TaskContext& task, std::uint16_t number, std::uint16_t kind, ValueSlot& slot) {
  HostModeGuard mode;
  const char* answer = host()->fieldName(number);
  char name[16] = {};
  // At most 15 characters are copied, so the zeroed array always ends the name; a null answer and
  // an empty one fail alike below.
  if (answer != nullptr) std::strncpy(name, answer, sizeof name - 1);
  if (name[0] == '\0') {
    reportCode(kExprEvaluation);
    return false;
  }
  if (kind == kFieldLogical) {
    if (!EnsureResultRoom(task, slot, kLogicalSize)) return false;
    // The host judges the truth itself, so isTrueLetter plays no part on this path.
    std::int32_t truth = host()->logicalFieldTrue(name) != 0 ? 1 : 0;
    std::memcpy(slot.data, &truth, sizeof truth);
    slot.type = kTypeLogical;
    slot.length = kLogicalSize;
    return true;
  }
  std::size_t length = host()->fieldLength(name);
  // Decimals are asked for only where storeFieldValue uses them, to place the separator in numeric
  // text.
  std::uint16_t decimals = kind == kFieldNumericText ? host()->fieldDecimals(name) : 0;
  return storeFieldValue(task, slot, kind, host()->fieldBytes(name), length, decimals);
}

// Repositions the child area of a pending relation; the values already on
// the stack survive whatever the repositioning evaluates. This driver's own
// area goes to the relation layer through its hook; another area is served
// by whichever driver the host's table for it names, so the call goes
// through that table.
bool settlePendingRelation(TaskContext& task, WORKAREA* wa, bool ownArea) {
  WorkBufferSnapshot snapshot(task);
  // Without a snapshot nothing is repositioned, since the operands already in the work buffer
  // could be lost.
  if (!snapshot.taken()) return false;
  if (ownArea) {
    relationHooks.forceRelation(wa);
  } else if (const DriverMethodTable* methods = methodsOf(wa); methods != nullptr) {
    methods->dbfForceRel(wa);
  }
  return true;
}

}  // namespace

bool readRecordField(TaskContext& task, const ProgramItem& item, ValueSlot& slot) {
  // The guard must exist before currentArea is overwritten: its saved area is compared with the
  // item's area further down.
  CurrentAreaGuard currentArea(task);
  const std::uint16_t number = item.fieldNumber;
  task.currentArea = item.areaNumber;
  WORKAREA* wa = workAreaOf(task, item.areaNumber);
  DbfArea* own = ownTableOf(task, item.areaNumber);
  // Checked before any relation is settled, so a bad field number in an own table fails without
  // moving a record.
  if (own != nullptr && (number == 0 || number > own->fieldCount)) {
    reportCode(kExprEvaluation);
    return false;
  }
  bool direct = own != nullptr && number >= 1 && number <= own->fieldCount;
  // Settling must come before the read because it can change the child's record. With area 1
  // current, a field of area 2 first settles area 2's pending relation, while a field of area 1 is
  // read where it stands.
  if (item.areaNumber != currentArea.saved() && wa != nullptr && wa->pendingRelation != nullptr &&
      !settlePendingRelation(task, wa, own != nullptr)) {
    return false;
  }
  // recordLoaded is tested after the relation is settled, so it describes the record the area now
  // stands on.
  if (direct && own->recordLoaded) return readStoredField(task, *own, number, item.code, slot);
  return readHostField(task, number, item.code, slot);
}

// No area switch, relation or recordLoaded test happens here, so the caller must have the wanted
// record in the area's buffer already.
bool readBufferField(TaskContext& task, DbfArea& area, const ProgramItem& item, ValueSlot& slot) {
  return readStoredField(task, area, item.fieldNumber, item.code, slot);
}

}  // namespace qf::expr
