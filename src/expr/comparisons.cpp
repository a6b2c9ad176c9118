// The comparison operators and the contained-in test. Text is compared
// through the host's collation; the right operand's type decides how.
#include <string_view>

#include "expr/builtins.h"
#include "expr/function_support.h"
#include "expr/text_search.h"
#include "frame/driver_state.h"

namespace qf::expr {

namespace {

// Only the shared length goes to the host, so the lengths matter just when that part is equal:
// "AB" against "ABC" gives -1, while "ABC" against "AB" gives 0. An empty right operand therefore
// equals any text.
int compareText(TaskContext& task, const ValueSlot& left, const ValueSlot& right) {
  std::size_t leftLength = slotLength(left);
  std::size_t rightLength = slotLength(right);
  std::size_t n = leftLength < rightLength ? leftLength : rightLength;
  const DbfArea* area = expressionTable(task);
  std::int32_t oem = area != nullptr ? area->oemKeys : 0;
  int order = n > 0 ? host()->compareKeys(left.data, right.data, static_cast<std::uint16_t>(n), oem, 1) : 0;
  // A longer left operand equals a shorter right one it begins with.
  if (order == 0 && leftLength < rightLength) return -1;
  // Folded to exactly -1, 0 or 1, because compareGreater and compareLess test for 1 and -1 and not
  // for a sign.
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// -1, 0 or 1.
int compareValues(TaskContext& task, const ValueSlot& left, const ValueSlot& right) {
  // The left operand is read in the form the right one has; its own type is not looked at here.
  switch (right.type) {
    case kTypeNumber:
    case kTypeDayNumber: {
      double a = slotNumber(left);
      double b = slotNumber(right);
      return a < b ? -1 : a > b ? 1 : 0;
    }
    case kTypeLogical:
      // Differing logicals give 1 whichever side is true, and two nonzero values count as the
      // same.
      return (slotLogical(left) != 0) != (slotLogical(right) != 0) ? 1 : 0;
    default:
      return compareText(task, left, right);
  }
}

}  // namespace

void compareNotEqual(ValueSlot* first, TaskContext& task) {
  resultLogical(task, first[0], compareValues(task, first[0], first[1]));
}

void compareEqual(ValueSlot* first, TaskContext& task) {
  resultLogical(task, first[0], compareValues(task, first[0], first[1]) == 0);
}

void compareGreater(ValueSlot* first, TaskContext& task) {
  resultLogical(task, first[0], compareValues(task, first[0], first[1]) == 1);
}

void compareGreaterOrEqual(ValueSlot* first, TaskContext& task) {
  resultLogical(task, first[0], compareValues(task, first[0], first[1]) >= 0);
}

void compareLess(ValueSlot* first, TaskContext& task) {
  resultLogical(task, first[0], compareValues(task, first[0], first[1]) == -1);
}

void compareLessOrEqual(ValueSlot* first, TaskContext& task) {
  resultLogical(task, first[0], compareValues(task, first[0], first[1]) <= 0);
}

// Shuts out the prefix rule of compareText: "ABC" and "AB" are equal for compareEqual but not
// here. Once the lengths agree, the shared part is the whole text and compareEqual can decide.
// Other types go straight to it.
void exactEqual(ValueSlot* first, TaskContext& task) {
  if (first[1].type == kTypeCharacter && first[0].length != first[1].length) {
    resultLogical(task, first[0], 0);
    return;
  }
  compareEqual(first, task);
}

void containedIn(ValueSlot* first, TaskContext& task) {
  resultLogical(task, first[0], findFirst(first[0], first[1]) != 0);
}

}  // namespace qf::expr
