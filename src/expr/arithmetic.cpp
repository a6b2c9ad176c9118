// Arithmetic on numbers and day numbers, and the two joins of text.
#include <cmath>
#include <cstring>

#include "expr/builtins.h"
#include "expr/function_support.h"

namespace qf::expr {

void add(ValueSlot* first, TaskContext& task) {
  bool date = first[0].type == kTypeDayNumber || first[1].type == kTypeDayNumber;
  resultNumber(task, first[0], slotNumber(first[0]) + slotNumber(first[1]), date ? kTypeDayNumber : kTypeNumber);
}

// Number minus number and date minus date give a number; date minus number a date.
void subtract(ValueSlot* first, TaskContext& task) {
  bool date = first[0].type != first[1].type && first[0].type == kTypeDayNumber;
  resultNumber(task, first[0], slotNumber(first[0]) - slotNumber(first[1]), date ? kTypeDayNumber : kTypeNumber);
}

void multiply(ValueSlot* first, TaskContext& task) {
  resultNumber(task, first[0], slotNumber(first[0]) * slotNumber(first[1]));
}

void divide(ValueSlot* first, TaskContext& task) {
  double divisor = slotNumber(first[1]);
  resultNumber(task, first[0], divisor == 0 ? 0.0 : slotNumber(first[0]) / divisor);
}

void remainder(ValueSlot* first, TaskContext& task) {
  double divisor = slotNumber(first[1]);
  resultNumber(task, first[0], divisor == 0 ? 0.0 : std::fmod(slotNumber(first[0]), divisor));
}

void power(ValueSlot* first, TaskContext& task) {
  resultNumber(task, first[0], std::pow(slotNumber(first[0]), slotNumber(first[1])));
}

// The two strings already lie next to each other in the buffer.
void concatenate(ValueSlot* first, TaskContext& task) {
  std::size_t length = slotLength(first[0]) + slotLength(first[1]);
  if (!EnsureResultRoom(task, first[0], length)) return;
  first[0].type = kTypeCharacter;
  first[0].length = static_cast<std::int16_t>(length);
}

// The trailing blanks (and NULs) of the left string move behind the right one.
void concatenateMovingBlanks(ValueSlot* first, TaskContext& task) {
  std::size_t leftLength = slotLength(first[0]);
  std::size_t rightLength = slotLength(first[1]);
  std::size_t kept = leftLength;
  while (kept > 0 && (first[0].data[kept - 1] == ' ' || first[0].data[kept - 1] == 0)) --kept;
  if (!EnsureResultRoom(task, first[0], leftLength + rightLength)) return;
  std::memmove(first[0].data + kept, first[1].data, rightLength);
  std::memset(first[0].data + kept + rightLength, ' ', leftLength - kept);
  first[0].type = kTypeCharacter;
  first[0].length = static_cast<std::int16_t>(leftLength + rightLength);
}

}  // namespace qf::expr
