// Date and time functions. Dates arrive as day numbers or as "CCYYMMDD"
// text, as the chosen variant says; display forms follow the task's date
// format.
#include <cstring>

#include "expr/builtins.h"
#include "expr/function_support.h"
#include "frame/errors.h"
#include "platform/platform.h"
#include "values/value_conversions.h"

namespace qf::expr {

namespace {

constexpr std::size_t kDateText = 8;

// The "CCYYMMDD" text of a date argument of either form (blanks for the
// empty date and for values that are no date).
void dateTextOf(const ValueSlot& slot, char* text8) {
  if (slot.type == kTypeDayNumber || slot.type == kTypeNumber) {
    values::dayNumberToDateText(slotNumber(slot), text8);
    return;
  }
  std::memset(text8, ' ', kDateText);
  std::size_t length = slotLength(slot);
  std::memcpy(text8, slot.data, length < kDateText ? length : kDateText);
}

// The task's date format as a terminated string.
void dateFormatOf(const TaskContext& task, char* format, std::size_t size) {
  std::size_t n = strnlen(task.dateFormat, sizeof task.dateFormat);
  if (n >= size) n = size - 1;
  std::memcpy(format, task.dateFormat, n);
  format[n] = '\0';
}

bool hasDigit(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] >= '0' && text[i] <= '9') return true;
  }
  return false;
}

// Day number of "CCYYMMDD" text: blanks give 0; anything that is no date
// reports 7300 and fails the slot.
void resultDayOfDateText(TaskContext& task, ValueSlot& slot, const char* text8) {
  double day = 0.0;
  if (!values::isBlankText(text8, kDateText) && values::dateTextToDayNumber(text8, &day) != 0) {
    reportCode(kExprDateParameter);
    slot.length = -1;
    return;
  }
  resultNumber(task, slot, day, kTypeDayNumber);
}

// Characters `from` (1-based) of `count` of the date text, as a number.
void datePart(ValueSlot* first, TaskContext& task, std::size_t from, std::size_t count) {
  char text[kDateText];
  dateTextOf(*first, text);
  resultNumber(task, *first, values::textToDouble(text + from - 1, count));
}

void twoDigits(char* at, int value) { values::integerToText(value, at, -2); }

}  // namespace

void functionCtod(ValueSlot* first, TaskContext& task) {
  char text[values::kMaxDateFormatLength + 1];
  std::size_t length = slotLength(*first);
  if (length > values::kMaxDateFormatLength) length = values::kMaxDateFormatLength;
  std::memcpy(text, first->data, length);
  text[length] = '\0';
  char format[sizeof task.dateFormat + 1];
  dateFormatOf(task, format, sizeof format);
  char date[kDateText];
  values::displayToDateText(text, format, date);
  // The display reader gives blanks for anything that is no date: text with
  // digits in it was meant as one.
  if (values::isBlankText(date, kDateText) && hasDigit(text, length)) {
    reportCode(kExprDateParameter);
    first->length = -1;
    return;
  }
  resultDayOfDateText(task, *first, date);
}

void functionStod(ValueSlot* first, TaskContext& task) {
  char text[kDateText];
  std::memset(text, ' ', sizeof text);
  std::size_t length = slotLength(*first);
  std::memcpy(text, first->data, length < kDateText ? length : kDateText);
  resultDayOfDateText(task, *first, text);
}

void functionDtos(ValueSlot* first, TaskContext& task) {
  char text[kDateText];
  dateTextOf(*first, text);
  resultText(task, *first, text, kDateText);
}

void functionDtoc(ValueSlot* first, TaskContext& task) {
  char text[kDateText];
  dateTextOf(*first, text);
  char format[sizeof task.dateFormat + 1];
  dateFormatOf(task, format, sizeof format);
  char display[sizeof format];
  values::dateTextToDisplay(text, format, display, sizeof display);
  resultText(task, *first, display, std::strlen(format));
}

void functionDate(ValueSlot* first, TaskContext& task) {
  platform::LocalTime now = platform::localTime();
  resultNumber(task, *first, values::dayNumberFromDate(now.year, now.month, now.day), kTypeDayNumber);
}

void functionDay(ValueSlot* first, TaskContext& task) { datePart(first, task, 7, 2); }
void functionMonth(ValueSlot* first, TaskContext& task) { datePart(first, task, 5, 2); }
void functionYear(ValueSlot* first, TaskContext& task) { datePart(first, task, 1, 4); }

void functionTime(ValueSlot* first, TaskContext& task) {
  platform::LocalTime now = platform::localTime();
  char text[8];
  twoDigits(text, now.hour);
  text[2] = ':';
  twoDigits(text + 3, now.minute);
  text[5] = ':';
  twoDigits(text + 6, now.second);
  resultText(task, *first, text, sizeof text);
}

// Minutes since midnight as "hh:mm am": the hour keeps a leading blank.
void functionTimeOfDay(ValueSlot* first, TaskContext& task) {
  std::int32_t minutes = slotInteger(*first);
  std::int32_t hour = minutes / 60;
  std::int32_t shown = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
  char text[8];
  values::integerToText(shown, text, 2);
  text[2] = ':';
  values::integerToText(minutes % 60, text + 3, 2);
  std::memcpy(text + 5, hour < 12 ? " am" : " pm", 3);
  for (int i = 1; i <= 4; ++i) {
    if (text[i] == ' ') text[i] = '0';
  }
  resultText(task, *first, text, sizeof text);
}

}  // namespace qf::expr
