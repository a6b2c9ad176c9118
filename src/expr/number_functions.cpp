// Unary minus and the numeric functions INT, ROUND, MOD, ABS, MAX and MIN.
// Index keys written by other programs use them, so their results must be
// the ones those programs compute: docs/expressions.md gives the rules.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "expr/builtins.h"
#include "expr/function_support.h"

namespace qf::expr {

namespace {

// A zero result is always +0, so that no text form shows "-0".
double withoutNegativeZero(double value) { return value == 0.0 ? 0.0 : value; }

bool writeNumber(TaskContext& task, ValueSlot& slot, double value) {
  return resultNumber(task, slot, withoutNegativeZero(value));
}

// Significant decimal digits the rounding looks at: a double holds 15 of
// them faithfully, and its binary error below them must not decide a tie
// (2.675 is stored as 2.67499999..., and rounds to 2.68 all the same).
constexpr int kSignificantDigits = 15;

// `value` rounded half away from zero to `decimals` places (negative: to
// tens, hundreds, ...), on the value's 15-digit decimal form.
double roundHalfAwayFromZero(double value, std::int32_t decimals) {
  if (!std::isfinite(value) || value == 0.0) return value;
  char text[32];
  // d.dddddddddddddde+XX: the digits and the power of ten of the first one.
  std::snprintf(text, sizeof text, "%.*e", kSignificantDigits - 1, std::fabs(value));
  int digits[kSignificantDigits];
  int count = 0;
  const char* p = text;
  for (; *p != 'e' && *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9' && count < kSignificantDigits) digits[count++] = *p - '0';
  }
  if (*p != 'e' || count != kSignificantDigits) return value;
  const long exponent = std::strtol(p + 1, nullptr, 10);
  // The last digit kept, counted from the first.
  const long last = exponent + decimals;
  if (last >= kSignificantDigits - 1) return value;  // nothing below the places to drop
  if (last < -1) return 0.0;                          // even the first digit is below half a unit
  std::int64_t kept = 0;
  for (long i = 0; i <= last; ++i) kept = kept * 10 + digits[i];
  if (digits[last + 1] >= 5) ++kept;
  double magnitude = decimals >= 0 ? static_cast<double>(kept) / std::pow(10.0, decimals)
                                   : static_cast<double>(kept) * std::pow(10.0, -static_cast<double>(decimals));
  return value < 0 ? -magnitude : magnitude;
}

}  // namespace

// A day number negated is no date: the result is the number.
void negateNumber(ValueSlot* first, TaskContext& task) { writeNumber(task, first[0], -slotNumber(first[0])); }

void functionInt(ValueSlot* first, TaskContext& task) { writeNumber(task, first[0], std::trunc(slotNumber(first[0]))); }

void functionRound(ValueSlot* first, TaskContext& task) {
  writeNumber(task, first[0], roundHalfAwayFromZero(slotNumber(first[0]), slotInteger(first[1])));
}

// The remainder takes the divisor's sign; a zero divisor gives 0, as `%` does.
void functionMod(ValueSlot* first, TaskContext& task) {
  double dividend = slotNumber(first[0]);
  double divisor = slotNumber(first[1]);
  double rest = divisor == 0 ? 0.0 : std::fmod(dividend, divisor);
  if (rest != 0 && (rest < 0) != (divisor < 0)) rest += divisor;
  writeNumber(task, first[0], rest);
}

void functionAbs(ValueSlot* first, TaskContext& task) { writeNumber(task, first[0], std::fabs(slotNumber(first[0]))); }

// Two numbers or two dates; the result keeps the arguments' type.
void functionMax(ValueSlot* first, TaskContext& task) {
  double left = slotNumber(first[0]);
  double right = slotNumber(first[1]);
  resultNumber(task, first[0], withoutNegativeZero(left >= right ? left : right), first[0].type);
}

void functionMin(ValueSlot* first, TaskContext& task) {
  double left = slotNumber(first[0]);
  double right = slotNumber(first[1]);
  resultNumber(task, first[0], withoutNegativeZero(left <= right ? left : right), first[0].type);
}

}  // namespace qf::expr
