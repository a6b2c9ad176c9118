// STR, STRZERO and VAL: numbers to and from their fixed-width text.
#include "expr/builtins.h"
#include "expr/function_support.h"
#include "values/value_conversions.h"

namespace qf::expr {

namespace {

// Writes the number in `width` characters; false (failed, no report) for a
// negative width.
bool writeNumberText(ValueSlot* first, TaskContext& task, bool zeroFilled) {
  double value = slotNumber(first[0]);
  std::int32_t width = slotInteger(first[1]);
  std::int32_t decimals = slotInteger(first[2]);
  if (width < 0) {
    failSilently(first[0]);
    return false;
  }
  if (width > values::kMaxNumberWidth) width = values::kMaxNumberWidth;
  if (decimals < 0) decimals = 0;
  char text[values::kMaxNumberWidth + 1];
  values::numberToText(value, width, decimals, text);
  if (zeroFilled) {
    for (std::int32_t i = 0; i < width && text[i] == ' '; ++i) text[i] = '0';
  }
  return resultText(task, first[0], text, static_cast<std::size_t>(width));
}

}  // namespace

void functionStr(ValueSlot* first, TaskContext& task) { writeNumberText(first, task, false); }
void functionStrzero(ValueSlot* first, TaskContext& task) { writeNumberText(first, task, true); }

void functionVal(ValueSlot* first, TaskContext& task) {
  resultNumber(task, *first, values::textToDouble(slotText(*first), slotLength(*first)));
}

}  // namespace qf::expr
