// Conversions between the text forms stored in records (right-aligned
// numbers, "CCYYMMDD" dates) and the binary values the host and the
// expression engine use, plus dates in the task's display format.
//
// Pure functions: no file access, no host calls. Text results go into
// buffers the caller owns; nothing here keeps state between calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qf::values {

// ---------------------------------------------------------------- text

// True when the text is empty or all blanks (' ').
bool isBlankText(const char* text, std::size_t length) noexcept;

// Decimal text to integer: at most 127 characters are looked at; leading
// white space is skipped, an optional sign is taken, and the digits up to
// the first non-digit make the value. Values beyond the type's range are
// clamped to it. No digits give 0.
std::int16_t textToInt16(const char* text, std::size_t length) noexcept;
std::int32_t textToInt32(const char* text, std::size_t length) noexcept;

// Decimal text to double: at most 49 characters are looked at; leading
// white space and a '+' are skipped; '.' is the decimal point whatever the
// C locale says. Text that is not a number gives 0; overflow gives
// +/-HUGE_VAL, underflow a zero of the same sign.
double textToDouble(const char* text, std::size_t length) noexcept;

// Writes exactly |width| characters, no terminator. A negative width gives
// zero-filled digits ('-' first for negative values); a positive width
// turns leading zeros into blanks (the last digit stays) and puts '-' in the
// last blank before the digits. A value that does not fit fills the whole
// width with '*'.
void integerToText(std::int32_t value, char* buffer, int width) noexcept;

// Widest text numberToText produces; `out` needs kMaxNumberWidth + 1 bytes
// at most (|width| + 1 in general).
inline constexpr int kMaxNumberWidth = 128;

// Right-aligned fixed-point text of `value`: |width| characters (cut to
// kMaxNumberWidth) plus a terminator. `decimals` is cut to 15 and to
// width - 1. Rounds half away from zero on the value's shortest decimal
// form, so 2.675 gives 2.68 as it reads. When the value does not fit, zero
// decimals are dropped first (123 in width 5 with 2 decimals is "  123");
// if it still does not fit, or it is not finite, the text is all '*'.
void numberToText(double value, int width, int decimals, char* out) noexcept;

// ---------------------------------------------------------------- dates

bool isLeapYear(int year) noexcept;

// Day of the year (1 to 366), or -1 when the year is negative, the month is
// outside 1 to 12 or the day outside the month.
int dayOfYear(int year, int month, int day) noexcept;

// Day numbers are Julian day numbers of the proleptic Gregorian calendar;
// 0 is the empty date.
inline constexpr std::int32_t kFirstDayNumber = 1721426;  // 1 January of year 1
inline constexpr std::int32_t kLastDayNumber = 5373484;   // 31 December 9999

// 0 when the date is not valid or its year is outside 1 to 9999.
std::int32_t dayNumberFromDate(int year, int month, int day) noexcept;

// False (outputs untouched) outside kFirstDayNumber to kLastDayNumber.
bool dateFromDayNumber(std::int32_t dayNumber, int& year, int& month, int& day) noexcept;

// Reads exactly 8 bytes "CCYYMMDD". Returns 0 with *out set to the day
// number, or to 0 (the empty date) for 8 blanks or a year below 1000.
// Returns -1, *out untouched, for any other non-digit text or a bad month
// or day.
int dateTextToDayNumber(const char* text8, double* out) noexcept;

// Writes exactly 8 bytes "CCYYMMDD". The empty-date values 0 and 1e100 give
// 8 blanks. Returns false, with 8 blanks written, when the value is no date
// of years 1 to 9999 (negative, NaN, huge); the caller reports it.
bool dayNumberToDateText(double dayNumber, char* out8) noexcept;

// Month names in 10-byte slots, blank-padded to 9 characters and
// terminated; slot 0 holds 9 blanks.
inline constexpr char kMonthNameSlots[13][10] = {
    "         ", "January  ", "February ", "March    ", "April    ",
    "May      ", "June     ", "July     ", "August   ", "September",
    "October  ", "November ", "December ",
};

// The slot of the month (1 to 12); slot 0 for any other number.
const char* monthName(int month) noexcept;

// Longest date format and display text looked at; longer ones are cut.
inline constexpr std::size_t kMaxDateFormatLength = 511;

// Formats "CCYYMMDD" (8 bytes read) with `format`, whose letters C, Y, M and
// D take the century, year, month and day digits; a run of three or more M
// at the first M takes the month's name. `out` receives as many characters
// as the format has (cut to outSize - 1) and a terminator.
void dateTextToDisplay(const char* text8, const char* format, char* out,
                       std::size_t outSize) noexcept;

// Reads a display text written in `format` back into "CCYYMMDD" (8 bytes
// written), or 8 blanks when it is not a valid date. Formats without C
// take the century "19", unless the text gives the year with four digits
// where the format has "YY" (12/25/2020 for MM/DD/YY is 2020).
void displayToDateText(const char* text, const char* format, char* out8) noexcept;

}  // namespace qf::values
