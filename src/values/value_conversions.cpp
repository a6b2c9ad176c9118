#include "values/value_conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace qf::values {
namespace {

// Only ASCII classification: the C locale must not change how stored text
// reads.
constexpr bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool isSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr char toLowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
constexpr char toUpperAscii(char c) noexcept { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Length of a terminated text, looking at no more than `limit` bytes.
std::size_t boundedLength(const char* text, std::size_t limit) noexcept {
    if (text == nullptr) return 0;
    std::size_t length = 0;
    while (length < limit && text[length] != '\0') ++length;
    return length;
}

// ------------------------------------------------------------ integers

constexpr std::size_t kIntegerTextLimit = 127;

// Decimal value of the text, clamped to [lowest, highest].
std::int64_t parseInteger(const char* text, std::size_t length, std::int64_t lowest,
                          std::int64_t highest) noexcept {
    if (text == nullptr) return 0;
    const std::size_t end = std::min(length, kIntegerTextLimit);
    std::size_t i = 0;
    while (i < end && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate one past the widest bound, then stop growing: keeps the
    // sum far from int64 overflow whatever the digit count.
    const std::int64_t ceiling = std::max(-lowest, highest) + 1;
    std::int64_t magnitude = 0;
    for (; i < end && isDigit(text[i]); ++i) {
        magnitude = std::min(ceiling, magnitude * 10 + (text[i] - '0'));
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    return std::clamp(value, lowest, highest);
}

// ------------------------------------------------------------ doubles

constexpr std::size_t kDoubleTextLimit = 49;

// Sign of the decimal exponent of a number text that from_chars found out of
// range: a non-negative one means it overflowed, a negative one underflowed.
bool decimalTextOverflows(const char* text, std::size_t length) noexcept {
    std::size_t i = 0;
    if (i < length && (text[i] == '-' || text[i] == '+')) ++i;
    while (i < length && text[i] == '0') ++i;
    long long magnitude = 0;  // position of the first significant digit
    std::size_t integerDigits = 0;
    while (i < length && isDigit(text[i])) { ++integerDigits; ++i; }
    if (integerDigits > 0) {
        magnitude = static_cast<long long>(integerDigits) - 1;
        if (i < length && text[i] == '.') ++i;
        while (i < length && isDigit(text[i])) ++i;
    } else {
        if (i < length && text[i] == '.') ++i;
        long long zeros = 0;
        while (i < length && text[i] == '0') { ++zeros; ++i; }
        magnitude = -zeros - 1;
        while (i < length && isDigit(text[i])) ++i;
    }
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        magnitude += parseInteger(text + i + 1, length - i - 1, -100000, 100000);
    }
    return magnitude >= 0;
}

// ------------------------------------------------------------ number text

constexpr int kMaxDecimals = 15;
// The largest double has 309 integer digits; with 15 decimals and a carry
// the rounded digit string stays below this.
constexpr int kMaxRoundedDigits = 340;

// Digits of |value| x 10^decimals rounded half away from zero, without
// leading zeros (none at all for zero). The rounding works on the shortest
// decimal form that reads back as the same double, so a value rounds the way
// its decimal text reads.
int roundedDigits(double magnitude, int decimals, char* digits) noexcept {
    char scientific[32];
    const auto written = std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                                       std::chars_format::scientific);
    if (written.ec != std::errc{}) return 0;
    char mantissa[24];
    int mantissaLength = 0;
    const char* p = scientific;
    for (; p < written.ptr && *p != 'e'; ++p) {
        if (isDigit(*p) && mantissaLength < int(sizeof mantissa)) mantissa[mantissaLength++] = *p;
    }
    if (mantissaLength == 0 || mantissa[0] == '0') return 0;
    int exponent = 0;
    if (p < written.ptr) {
        ++p;  // 'e'
        exponent = static_cast<int>(parseInteger(p, std::size_t(written.ptr - p), -400, 400));
    }
    // Digits kept: those before the point (exponent + 1) and the decimals.
    const int keep = exponent + 1 + decimals;
    if (keep < 0) return 0;
    if (keep == 0) {
        if (mantissa[0] < '5') return 0;
        digits[0] = '1';
        return 1;
    }
    const int length = std::min(keep, kMaxRoundedDigits - 1);
    for (int i = 0; i < length; ++i) digits[i] = i < mantissaLength ? mantissa[i] : '0';
    if (length < mantissaLength && mantissa[length] >= '5') {
        int i = length - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            std::memmove(digits + 1, digits, std::size_t(length));
            digits[0] = '1';
            return length + 1;
        }
    }
    return length;
}

// ------------------------------------------------------------ calendar

constexpr int kMonthStart[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr std::int32_t kDayNumberOffset = 1721425;  // day number of the day before 1 Jan 1

int daysInYear(int year) noexcept { return isLeapYear(year) ? 366 : 365; }

// Days of the years 1 to year - 1; meant for year >= 1.
constexpr std::int32_t daysBeforeYear(std::int32_t year) noexcept {
    const std::int32_t y = year - 1;
    return 365 * y + y / 4 - y / 100 + y / 400;
}

constexpr int monthStart(int month, bool leap) noexcept {
    return kMonthStart[month - 1] + (leap && month > 2 ? 1 : 0);
}

void writeDigits(char* out, int value, int count) noexcept {
    for (int i = count - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

void fillBlanks(char* out8) noexcept { std::memset(out8, ' ', 8); }

// ------------------------------------------------------------ date display

constexpr char kDateLayout[] = "CCYYMMDD";

constexpr bool isFormatPlaceholder(char c) noexcept {
    return c == '9' || c == 'C' || c == 'D' || c == 'M' || c == 'Y';
}

// Puts the digits of "CCYYMMDD" into `out`, a copy of the format: each
// letter's digits go from its first place in the format onward, as long as
// the following places hold the same letter.
void fillFormat(const char* text8, const char* format, std::size_t formatLength, char* out) noexcept {
    for (std::size_t start = 0; start < 8;) {
        const char letter = kDateLayout[start];
        std::size_t end = start;
        while (end < 8 && kDateLayout[end] == letter) ++end;
        const char* place = static_cast<const char*>(std::memchr(format, letter, formatLength));
        if (place != nullptr) {
            const std::size_t first = std::size_t(place - format);
            out[first] = text8[start];
            for (std::size_t k = 1; start + k < end; ++k) {
                if (first + k < formatLength && format[first + k] == letter) out[first + k] = text8[start + k];
            }
        }
        start = end;
    }
}

// Copies the digits text[from, to) into out, right-aligned so that the last
// lands before `endPosition`, never writing below `lowest`.
void placeRightAligned(const char* text, std::size_t from, std::size_t to, char* out,
                       std::size_t endPosition, std::size_t lowest) noexcept {
    while (to > from && endPosition > lowest) out[--endPosition] = text[--to];
}

constexpr std::size_t kNotFound = std::size_t(-1);

// A display text of another length than its format (say "7/4/96" for
// "MM/DD/YY") is laid onto the format's shape: the digits before the first
// separator, those between the first and second separators, and the trailing
// digits each go right-aligned into the matching field of the format.
void layTextOntoFormat(const char* text, std::size_t textLength, const char* format,
                       std::size_t formatLength, char* work) noexcept {
    std::size_t formatSeparators[2] = {kNotFound, kNotFound};
    std::size_t lastFormatSeparator = kNotFound;
    for (std::size_t i = 0, found = 0; i < formatLength; ++i) {
        if (isFormatPlaceholder(format[i])) {
            work[i] = ' ';
        } else {
            work[i] = format[i];
            if (found < 2) formatSeparators[found++] = i;
            lastFormatSeparator = i;
        }
    }
    std::size_t textSeparators[2] = {kNotFound, kNotFound};
    std::size_t lastTextSeparator = kNotFound;
    for (std::size_t i = 0, found = 0; i < textLength; ++i) {
        if (!isDigit(text[i])) {
            if (found < 2) textSeparators[found++] = i;
            lastTextSeparator = i;
        }
    }
    if (textSeparators[0] != kNotFound && formatSeparators[0] != kNotFound) {
        placeRightAligned(text, 0, textSeparators[0], work, formatSeparators[0], 0);
        if (textSeparators[1] != kNotFound && formatSeparators[1] != kNotFound) {
            placeRightAligned(text, textSeparators[0] + 1, textSeparators[1], work, formatSeparators[1],
                              formatSeparators[0] + 1);
        }
    }
    const std::size_t trailingStart = lastTextSeparator == kNotFound ? 0 : lastTextSeparator + 1;
    const std::size_t trailingLowest = lastFormatSeparator == kNotFound ? 0 : lastFormatSeparator + 1;
    placeRightAligned(text, trailingStart, textLength, work, formatLength, trailingLowest);
}

// Month number (1 to 12) whose name begins with the letters of the text at
// the format's first "M", or 0.
int monthFromName(const char* text, std::size_t textLength, std::size_t at, std::size_t letters) noexcept {
    char word[3];
    std::size_t length = 0;
    for (std::size_t i = 0; i < letters && at + i < textLength; ++i) word[length++] = text[at + i];
    std::size_t begin = 0;
    while (begin < length && word[begin] == ' ') ++begin;
    while (length > begin && word[length - 1] == ' ') --length;
    if (begin == length) return 0;
    for (std::size_t i = begin; i < length; ++i) {
        word[i] = i == begin ? toUpperAscii(word[i]) : toLowerAscii(word[i]);
    }
    for (int month = 1; month <= 12; ++month) {
        if (std::memcmp(kMonthNameSlots[month], word + begin, length - begin) == 0) return month;
    }
    return 0;
}

// Formats without a century read a two-digit year; a text that gives the
// year with four digits in that place (12/25/2020 for MM/DD/YY) means that
// year, never the one its last two digits would make with the century 19.
// Writes the format with its year widened to "CCYY" and returns its length,
// or 0 when the text and format are not of that shape: the format has no C
// and one run "YY" as a field of its own, and the text has as many groups of
// letters and digits as the format has fields, four digits in the year's.
std::size_t formatForFourDigitYear(const char* text, std::size_t textLength, const char* format,
                                   std::size_t formatLength, char* widened) noexcept {
    if (std::memchr(format, 'C', formatLength) != nullptr) return 0;
    std::size_t yearAt = kNotFound;
    std::size_t yearField = 0;
    std::size_t fields = 0;
    for (std::size_t i = 0; i < formatLength;) {
        if (!isFormatPlaceholder(format[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        std::size_t years = 0;
        while (end < formatLength && isFormatPlaceholder(format[end])) years += format[end++] == 'Y' ? 1 : 0;
        if (years > 0) {
            if (yearAt != kNotFound || years != 2 || end - i != 2) return 0;
            yearAt = i;
            yearField = fields;
        }
        ++fields;
        i = end;
    }
    if (yearAt == kNotFound || formatLength + 2 > kMaxDateFormatLength) return 0;
    auto isGroupChar = [](char c) { return isDigit(c) || (toLowerAscii(c) >= 'a' && toLowerAscii(c) <= 'z'); };
    std::size_t groups = 0;
    bool fourDigitYear = false;
    for (std::size_t i = 0; i < textLength;) {
        if (!isGroupChar(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        std::size_t digits = 0;
        while (end < textLength && isGroupChar(text[end])) digits += isDigit(text[end++]) ? 1 : 0;
        if (groups == yearField) fourDigitYear = digits == 4 && end - i == 4;
        ++groups;
        i = end;
    }
    if (groups != fields || !fourDigitYear) return 0;
    std::memcpy(widened, format, yearAt);
    std::memcpy(widened + yearAt, "CC", 2);
    std::memcpy(widened + yearAt + 2, format + yearAt, formatLength - yearAt);
    return formatLength + 2;
}

}  // namespace

// ------------------------------------------------------------ text

bool isBlankText(const char* text, std::size_t length) noexcept {
    if (text == nullptr) return true;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != ' ') return false;
    }
    return true;
}

std::int16_t textToInt16(const char* text, std::size_t length) noexcept {
    return static_cast<std::int16_t>(parseInteger(text, length, std::numeric_limits<std::int16_t>::min(),
                                                  std::numeric_limits<std::int16_t>::max()));
}

std::int32_t textToInt32(const char* text, std::size_t length) noexcept {
    return static_cast<std::int32_t>(parseInteger(text, length, std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max()));
}

double textToDouble(const char* text, std::size_t length) noexcept {
    if (text == nullptr) return 0.0;
    const std::size_t end = std::min(length, kDoubleTextLimit);
    std::size_t i = 0;
    while (i < end && isSpace(text[i])) ++i;
    // from_chars takes no '+' and no hexadecimal; a '+' before a number is
    // plain decimal text, anything else after it is not a number.
    if (i + 1 < end && text[i] == '+' && (isDigit(text[i + 1]) || text[i + 1] == '.')) ++i;
    double value = 0.0;
    const auto result = std::from_chars(text + i, text + end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        const bool negative = text[i] == '-';
        if (decimalTextOverflows(text + i, end - i)) return negative ? -HUGE_VAL : HUGE_VAL;
        return negative ? -0.0 : 0.0;
    }
    if (result.ec != std::errc{}) return 0.0;
    return value;
}

void integerToText(std::int32_t value, char* buffer, int width) noexcept {
    if (buffer == nullptr || width == 0) return;
    const bool zeroFilled = width < 0;
    const std::size_t places = zeroFilled ? std::size_t(-std::int64_t(width)) : std::size_t(width);
    const bool negative = value < 0;
    std::uint32_t magnitude = negative ? 0u - std::uint32_t(value) : std::uint32_t(value);
    char digits[10];
    std::size_t digitCount = 0;
    do {
        digits[digitCount++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (digitCount + (negative ? 1 : 0) > places) {
        std::memset(buffer, '*', places);
        return;
    }
    std::memset(buffer, zeroFilled ? '0' : ' ', places);
    for (std::size_t i = 0; i < digitCount; ++i) buffer[places - 1 - i] = digits[i];
    if (negative) buffer[zeroFilled ? 0 : places - digitCount - 1] = '-';
}

void numberToText(double value, int width, int decimals, char* out) noexcept {
    if (out == nullptr) return;
    const int w = width < 0 ? (width < -kMaxNumberWidth ? kMaxNumberWidth : -width)
                            : std::min(width, kMaxNumberWidth);
    out[w] = '\0';
    // Decimals that leave no room for an integer place are cut before the
    // point is placed: width 1 with decimals shows the rounded whole number.
    int n = std::clamp(decimals, 0, kMaxDecimals);
    n = std::max(0, std::min(n, w - 1));
    if (w == 0) return;
    if (!std::isfinite(value)) {
        std::memset(out, '*', std::size_t(w));
        return;
    }
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    char digits[kMaxRoundedDigits];
    for (;;) {
        const int length = roundedDigits(magnitude, n, digits);
        const int point = length - n;  // digits before the decimal point; <= 0 below 1
        const int places = n > 0 ? w - n - 1 : w;
        // A value that rounds to zero shows no sign.
        const bool showMinus = negative && length > 0;
        const int minusAt = point < 1 ? (places == 1 ? 0 : places - 2) : places - point - 1;
        if (places >= point && (!showMinus || minusAt >= 0)) {
            std::memset(out, '0', std::size_t(w));
            if (point >= 1) {
                std::memset(out, ' ', std::size_t(places - point));
                std::memcpy(out + places - point, digits, std::size_t(point));
            } else if (places > 1) {
                std::memset(out, ' ', std::size_t(places - 1));  // a single "0" stays before the point
            }
            if (showMinus) out[minusAt] = '-';
            if (n > 0) {
                out[places] = '.';
                for (int j = 0; j < n; ++j) {
                    if (point + j >= 0) out[places + 1 + j] = digits[point + j];
                }
            }
            return;
        }
        // Too wide: drop the decimals that are zero and try again.
        int zeros = 0;
        while (zeros < n && zeros < length && digits[length - 1 - zeros] == '0') ++zeros;
        if (zeros == 0) {
            std::memset(out, '*', std::size_t(w));
            return;
        }
        n -= zeros;
    }
}

// ------------------------------------------------------------ dates

bool isLeapYear(int year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int dayOfYear(int year, int month, int day) noexcept {
    if (year < 0 || month < 1 || month > 12 || day < 1) return -1;
    const bool leap = isLeapYear(year);
    const int length = kMonthStart[month] - kMonthStart[month - 1] + (leap && month == 2 ? 1 : 0);
    if (day > length) return -1;
    return monthStart(month, leap) + day;
}

static_assert(daysBeforeYear(10000) + kDayNumberOffset == kLastDayNumber);
static_assert(daysBeforeYear(1) + 1 + kDayNumberOffset == kFirstDayNumber);

std::int32_t dayNumberFromDate(int year, int month, int day) noexcept {
    if (year < 1 || year > 9999) return 0;
    const int dayInYear = dayOfYear(year, month, day);
    if (dayInYear < 0) return 0;
    return daysBeforeYear(year) + dayInYear + kDayNumberOffset;
}

bool dateFromDayNumber(std::int32_t dayNumber, int& year, int& month, int& day) noexcept {
    if (dayNumber < kFirstDayNumber || dayNumber > kLastDayNumber) return false;
    const std::int32_t days = dayNumber - kDayNumberOffset;
    // Estimate from the mean Gregorian year; it is off by at most one year.
    std::int32_t y = static_cast<std::int32_t>(days * 0.002737907006988508) + 1;
    std::int32_t dayInYear = days - daysBeforeYear(y);
    if (dayInYear < 1) {
        --y;
        dayInYear = days - daysBeforeYear(y);
    } else if (dayInYear > daysInYear(y)) {
        ++y;
        dayInYear = days - daysBeforeYear(y);
    }
    if (dayInYear < 1 || dayInYear > daysInYear(y)) return false;
    const bool leap = isLeapYear(y);
    int m = 12;
    while (m > 1 && dayInYear <= monthStart(m, leap)) --m;
    year = y;
    month = m;
    day = dayInYear - monthStart(m, leap);
    return true;
}

int dateTextToDayNumber(const char* text8, double* out) noexcept {
    if (text8 == nullptr || out == nullptr) return -1;
    if (isBlankText(text8, 8)) {
        *out = 0.0;
        return 0;
    }
    for (int i = 0; i < 8; ++i) {
        if (!isDigit(text8[i])) return -1;
    }
    auto number = [text8](int at, int count) {
        int value = 0;
        for (int i = 0; i < count; ++i) value = value * 10 + (text8[at + i] - '0');
        return value;
    };
    const int year = number(0, 4);
    if (year < 1000) {  // years before 1000 stand for the empty date
        *out = 0.0;
        return 0;
    }
    const std::int32_t dayNumber = dayNumberFromDate(year, number(4, 2), number(6, 2));
    if (dayNumber == 0) return -1;
    *out = dayNumber;
    return 0;
}

bool dayNumberToDateText(double dayNumber, char* out8) noexcept {
    if (out8 == nullptr) return false;
    fillBlanks(out8);
    if (dayNumber == 0.0 || dayNumber == 1e100) return true;
    // Range test before the conversion to an integer; NaN fails it too.
    if (!(dayNumber >= kFirstDayNumber && dayNumber < double(kLastDayNumber) + 1.0)) return false;
    int year = 0;
    int month = 0;
    int day = 0;
    if (!dateFromDayNumber(static_cast<std::int32_t>(dayNumber), year, month, day)) return false;
    writeDigits(out8, year, 4);
    writeDigits(out8 + 4, month, 2);
    writeDigits(out8 + 6, day, 2);
    return true;
}

const char* monthName(int month) noexcept {
    return kMonthNameSlots[month >= 1 && month <= 12 ? month : 0];
}

void dateTextToDisplay(const char* text8, const char* format, char* out, std::size_t outSize) noexcept {
    if (out == nullptr || outSize == 0) return;
    const std::size_t formatLength = boundedLength(format, std::min(kMaxDateFormatLength, outSize - 1));
    if (formatLength > 0) std::memcpy(out, format, formatLength);
    out[formatLength] = '\0';
    if (text8 == nullptr || formatLength == 0) return;
    fillFormat(text8, format, formatLength, out);

    const char* firstM = static_cast<const char*>(std::memchr(format, 'M', formatLength));
    if (firstM == nullptr) return;
    const std::size_t at = std::size_t(firstM - format);
    std::size_t run = 0;
    while (at + run < formatLength && format[at + run] == 'M') ++run;
    if (run < 3) return;
    const int month = std::clamp(textToInt32(text8 + 4, 2), std::int32_t(1), std::int32_t(12));
    const char* name = kMonthNameSlots[month];  // blank-padded to 9
    for (std::size_t i = 0; i < run; ++i) out[at + i] = i < 9 ? name[i] : ' ';
}

void displayToDateText(const char* text, const char* format, char* out8) noexcept {
    if (out8 == nullptr) return;
    fillBlanks(out8);
    const std::size_t textLength = boundedLength(text, kMaxDateFormatLength);
    const std::size_t formatLength = boundedLength(format, kMaxDateFormatLength);
    if (formatLength == 0) return;
    char widened[kMaxDateFormatLength + 1];
    const std::size_t widenedLength = formatForFourDigitYear(text, textLength, format, formatLength, widened);
    if (widenedLength > 0) {
        widened[widenedLength] = '\0';
        displayToDateText(text, widened, out8);
        return;
    }

    char work[kMaxDateFormatLength];
    if (textLength == formatLength) {
        std::memcpy(work, text, textLength);
    } else {
        layTextOntoFormat(text, textLength, format, formatLength, work);
    }

    char result[8];
    fillBlanks(result);
    std::size_t monthPlaces = 0;
    std::size_t firstMonthPlace = kNotFound;
    for (std::size_t i = 0; i < formatLength; ++i) {
        std::size_t slot = 0;
        switch (format[i]) {
            case 'C': slot = 0; break;
            case 'Y': slot = 2; break;
            case 'M':
                slot = 4;
                if (monthPlaces++ == 0) firstMonthPlace = i;
                break;
            case 'D': slot = 6; break;
            default: continue;
        }
        if (!isDigit(work[i])) continue;
        if (result[slot] == ' ') {
            result[slot] = work[i];
        } else if (result[slot + 1] == ' ') {
            result[slot + 1] = work[i];
        }
    }

    if (result[0] == ' ' && result[1] == ' ' && !isBlankText(result, 8)) {
        result[0] = '1';
        result[1] = '9';
    }
    for (std::size_t group = 0; group < 8; group += 2) {
        if (result[group] == ' ') result[group] = '0';
        if (isDigit(result[group]) && result[group + 1] == ' ') {
            result[group + 1] = result[group];
            result[group] = '0';
        }
    }
    if (monthPlaces >= 3) {
        const int month = monthFromName(text, textLength, firstMonthPlace, std::min<std::size_t>(monthPlaces, 3));
        if (month > 0) writeDigits(result + 4, month, 2);
    }
    for (char& c : result) {
        if (c == ' ') c = '0';
    }
    // Text that reads as the empty date (all zeros, years before 1000) is
    // no date either: the empty date is stored as blanks.
    double dayNumber = 0.0;
    if (dateTextToDayNumber(result, &dayNumber) != 0 || dayNumber == 0.0) return;  // out8 stays blank
    std::memcpy(out8, result, 8);
}

}  // namespace qf::values
