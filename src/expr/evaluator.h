// Running a `CompiledExpression` against the current records. All values of
// one evaluation live in the task's 4096-byte work buffer; the result is its
// first bytes, followed by a NUL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "expr/value_slot.h"
#include "frame/records.h"

namespace qf::expr {

// Runs the program; the work buffer, or null after a report. The result's
// type letter and length are in the task's context.
std::uint8_t* RunExpression(TaskContext& task, const std::uint8_t* block);
// As RunExpression, with raw numeric text turned into a number and day
// numbers into "CCYYMMDD" text (filters, locate, dbfEvalBlock).
std::uint8_t* EvaluateExpression(TaskContext& task, const std::uint8_t* block);
// As RunExpression with the current area's key-evaluation flag set, with
// numeric text turned into a number and date text into a day number (index
// keys).
std::uint8_t* EvaluateKeyExpression(TaskContext& task, const std::uint8_t* block);

// The calling task's forms.
std::uint8_t* RunExpression(const std::uint8_t* block);
std::uint8_t* EvaluateExpression(const std::uint8_t* block);
std::uint8_t* EvaluateKeyExpression(const std::uint8_t* block);

char ExpressionResultType(const TaskContext& task);
// The host's value type code for a result type letter: text for character,
// date text and numeric text, logical, double for numbers and day numbers;
// `unchanged` for any other letter.
constexpr std::uint16_t ValueTypeOfResult(std::uint16_t letter, std::uint16_t unchanged) {
  switch (letter) {
    case kTypeCharacter:
    case kTypeDateText:
    case kTypeNumericText: return kValueText;
    case kTypeLogical: return kValueLogical;
    case kTypeNumber:
    case kTypeDayNumber: return kValueDouble;
    default: return unchanged;
  }
}
// The type the host sees in a result value whose evaluation failed.
inline constexpr std::uint16_t kFailedValueType = 5;
std::uint16_t ExpressionResultLength(const TaskContext& task);

// 1 when the work buffer has room for `count` more bytes; otherwise marks
// the slot failed, reports 7000 and returns 0. Every handler asks before it
// writes its result.
int EnsureResultRoom(TaskContext& task, ValueSlot& slot, std::size_t count);

// A function that cannot give its result and is silent about it (a negative
// count) ends the run without a report; the method that asked for the value
// then fails without one too. True when the last run ended that way.
void noteSilentFailure();
bool lastRunFailedSilently();
void clearSilentFailure();

// The conversions of a successful result in place (the result is at the
// start of the work buffer, type and length in the task's context).
void numericTextToNumber(TaskContext& task, std::uint8_t* result);
void dateTextToDayNumberValue(TaskContext& task, std::uint8_t* result);

}  // namespace qf::expr
