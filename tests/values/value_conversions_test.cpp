/*
 * Checks conversions between fixed-width text, numbers, Julian day numbers and eight-character
 * date texts against tables of literal results. Helpers wrap the calls that fill a caller's
 * buffer: they pre-fill it with '#', make the call and return the result as a string, so that a
 * place left unwritten or written by mistake shows up in the comparison. Calendar conversions are
 * checked in both directions, over a full walk of the supported day range as well as at chosen
 * dates. Display formats are tested by filling, by reading back, and with pseudo-random input
 * whose results must satisfy general rules instead of literal values.
 */
#include "values/value_conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qf::values {
namespace {

// A copy of the text in a heap block of exactly its length, without a
// terminator, so that AddressSanitizer catches any read past the end.
std::unique_ptr<char[]> exactCopy(const std::string& text) {
    // An empty text gives a zero-length block with a non-null pointer, so the empty cases still
    // pass a real address with length 0.
    auto block = std::make_unique<char[]>(text.size());
    std::memcpy(block.get(), text.data(), text.size());
    return block;
}

// The text expected both for the empty date and for input that cannot be converted.
const std::string kBlankDate(8, ' ');

// Pads with zeros and checks nothing, so the caller must pass a real date with a year of at most
// four digits. Even three ints of 11 characters each would fit in the 40 bytes with the
// terminator.
std::string dateTextFor(int year, int month, int day) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
    return text;
}

// ------------------------------------------------------------ numbers to text

struct NumberCase {
    double value;
    int width;
    int decimals;
    std::string expected;
};

// The buffer holds the widest text, its terminator and one spare place. Because it starts full of
// '#', the terminator that strlen finds must have been written by numberToText.
std::string numberText(double value, int width, int decimals) {
    char out[kMaxNumberWidth + 2];
    std::memset(out, '#', sizeof out);
    numberToText(value, width, decimals, out);
    const std::size_t length = std::strlen(out);
    EXPECT_LT(length, sizeof out);
    return std::string(out, length);
}

// The message repeats the three inputs because a failure in any row reports the same source line.
// EXPECT lets the remaining rows run after a mismatch.
void expectNumberCases(const std::vector<NumberCase>& cases) {
    for (const NumberCase& c : cases) {
        EXPECT_EQ(numberText(c.value, c.width, c.decimals), c.expected)
            << "value " << c.value << " width " << c.width << " decimals " << c.decimals;
    }
}

// 1e20 has 21 digits, more than a 64-bit integer can hold, so the integer part cannot be produced
// through such a type.
TEST(NumberToText, FitsWithLeadingBlanks) {
    expectNumberCases({
        {3.14159, 6, 2, "  3.14"},
        {-0.5, 5, 1, " -0.5"},
        {42, 5, 0, "   42"},
        {-1234.5, 7, 1, "-1234.5"},
        {1e20, 21, 0, "100000000000000000000"},
        {3.14159, -6, 2, "  3.14"},  // the width's sign does not matter
    });
}

TEST(NumberToText, RoundsHalfAwayFromZero) {
    expectNumberCases({
        {2.5, 3, 0, "  3"},
        {-2.5, 3, 0, " -3"},
        {3.5, 3, 0, "  4"},
        {0.125, 5, 2, " 0.13"},
        {-0.125, 6, 2, " -0.13"},
        {2.4999, 3, 0, "  2"},
        // Rounding follows the decimal text of the value, not the binary
        // neighbour just below it.
        {2.675, 5, 2, " 2.68"},
        {1.005, 4, 2, "1.01"},
        // A carry that adds an integer digit.
        {9.995, 6, 2, " 10.00"},
        {999.5, 5, 0, " 1000"},
    });
}

// Once the text is too wide, the trailing zero decimals go together, not just as many as needed.
// 9.995 rounds to 10.00, five places for a width of 4; "10.0" would fit, but the result is "  10".
// For 1.5 with width 4, the decimals are first cut to 3, and "1.500" then shrinks to "1.5", not to
// "1.50".
TEST(NumberToText, DropsZeroDecimalsBeforeGivingUp) {
    expectNumberCases({
        {123, 5, 2, "  123"},
        {123.4, 5, 2, "123.4"},   // one zero decimal dropped, one kept
        {123.45, 5, 2, "*****"},  // no zero to drop
        {123456, 5, 0, "*****"},
        {-12, 5, 2, "  -12"},     // the sign needs the place the decimals took
        {9.995, 4, 2, "  10"},    // 10.00 is too wide; whole, it fits
        {1.5, 4, 10, " 1.5"},     // decimals beyond the width: cut, then zeros dropped
        {99.5, 2, 0, "**"},
    });
}

// Digits are not given up for the sign: 1.5 would fill three places exactly, so -1.5 in width 3
// becomes asterisks.
TEST(NumberToText, NegativeValuesNeedAPlaceForTheSign) {
    expectNumberCases({
        {-123, 4, 0, "-123"},
        {-123, 3, 0, "***"},
        {-1.5, 4, 1, "-1.5"},
        {-1.5, 3, 1, "***"},
        {-7, 1, 0, "*"},
        {-1, 2, 0, "-1"},
        {-10, 2, 0, "**"},
    });
}

// The "0" before the point is given up before any zero decimals are: 0.5 in width 3 is ".50", not
// "0.5". With a sign, "-.50" still needs four places, so the zero decimal goes too and leaves
// "-.5". For -0.05 the last decimal is a 5, nothing can be dropped, and width 3 fails.
TEST(NumberToText, ValuesBelowOne) {
    expectNumberCases({
        {0.5, 4, 2, "0.50"},
        {0.5, 3, 2, ".50"},    // no integer place left: no "0" either
        {0.05, 3, 2, ".05"},   // leading zeros of the decimals stay
        {0.05, 6, 2, "  0.05"},
        {-0.05, 5, 2, "-0.05"},
        {-0.05, 4, 2, "-.05"},  // one integer place: the sign takes the "0"
        {-0.05, 3, 2, "***"},
        {-0.5, 3, 2, "-.5"},    // after dropping the zero decimal
        {0.5, 2, 1, ".5"},
        {-0.5, 2, 1, "**"},
        {0.004, 5, 2, " 0.00"},
        {0.005, 5, 2, " 0.01"},
        {0.0001234, 8, 6, "0.000123"},
    });
}

// The sign is decided after rounding. -0.4 without decimals rounds to 0 and fits width 2 as " 0";
// a sign taken from the input would show "-0".
TEST(NumberToText, ZeroAndValuesThatRoundToZeroShowNoSign) {
    expectNumberCases({
        {0, 5, 2, " 0.00"},
        {0, 3, 0, "  0"},
        {0, 1, 0, "0"},
        {-0.0, 3, 0, "  0"},
        {-0.001, 5, 2, " 0.00"},
        {-0.4, 2, 0, " 0"},
    });
}

// The cut of the decimals comes before rounding: 0.6 in width 1 with 3 decimals is rounded to a
// whole number and gives "1". When no decimals are left, the "0" of a value such as 0.4 must stay,
// or the text would be empty.
TEST(NumberToText, NarrowWidths) {
    expectNumberCases({
        {7, 1, 0, "7"},
        {12, 1, 0, "*"},
        {5, 1, 1, "5"},    // decimals cut to width - 1 = 0: no point
        {0.4, 1, 1, "0"},
        {0.6, 1, 3, "1"},
        {5, 2, 1, " 5"},
        {12, 2, 0, "12"},
    });
}

// One third takes 17 places here, "0." and 15 digits, which leaves three blanks in a width of 20.
// A negative count of decimals acts as 0.
TEST(NumberToText, DecimalsAreCutTo15) {
    EXPECT_EQ(numberText(1.0 / 3.0, 20, 20), "   0.333333333333333");
    EXPECT_EQ(numberText(2.0, 20, -3), std::string(19, ' ') + "2");
}

TEST(NumberToText, WidthIsCutTo128) {
    const std::string text = numberText(5, 300, 0);
    ASSERT_EQ(text.size(), std::size_t(kMaxNumberWidth));
    EXPECT_EQ(text, std::string(127, ' ') + "5");
    // The smallest int has no positive counterpart, so simply negating it to drop the sign would
    // overflow. It must still end up at the widest width.
    EXPECT_EQ(numberText(5, std::numeric_limits<int>::min(), 0).size(), std::size_t(kMaxNumberWidth));
    // Width 0 leaves room for no digits or asterisks, only for the terminator.
    EXPECT_EQ(numberText(5, 0, 2), "");
}

// Values with too many integer digits fill the whole width with asterisks, as NaN and the
// infinities do. The double nearest to 1.25e127 is not exactly that number, yet the expected text
// has plain zeros after 125: the digits follow the short decimal form, not the full binary
// expansion.
TEST(NumberToText, HugeAndNonFiniteValuesAreAsterisks) {
    expectNumberCases({
        {1e300, 128, 2, std::string(128, '*')},
        {-std::numeric_limits<double>::max(), 20, 15, std::string(20, '*')},
        {std::numeric_limits<double>::quiet_NaN(), 6, 2, "******"},
        {std::numeric_limits<double>::infinity(), 4, 0, "****"},
        {-std::numeric_limits<double>::infinity(), 4, 0, "****"},
    });
    // 128 integer digits fill the widest text exactly.
    EXPECT_EQ(numberText(1.25e127, 128, 0), "125" + std::string(125, '0'));
}

// ------------------------------------------------------------ integers to text

TEST(IntegerToText, WritesExactlyTheWidth) {
    // The sign of the width selects the padding: positive pads with blanks, negative with zeros,
    // and its magnitude is the number of places. Zeros go between the sign and the digits, so -42
    // with width -5 is "-0042". The sign counts as a place, which is why the smallest 32-bit value
    // needs 11.
    struct Case {
        std::int32_t value;
        int width;
        const char* expected;
    };
    const Case cases[] = {
        {42, 5, "   42"},
        {0, 3, "  0"},
        {7, 1, "7"},
        {-42, 5, "  -42"},
        {-42, 3, "-42"},
        {-42, 2, "**"},
        {-7, 1, "*"},
        {12345, 4, "****"},
        {42, -5, "00042"},
        {0, -3, "000"},
        {1234, -3, "***"},
        {-42, -5, "-0042"},
        {std::numeric_limits<std::int32_t>::min(), 11, "-2147483648"},
        {std::numeric_limits<std::int32_t>::min(), 10, "**********"},
        {std::numeric_limits<std::int32_t>::max(), -10, "2147483647"},
    };
    for (const Case& c : cases) {
        // Sixteen places hold the widest case, 11 characters, and leave a '#' behind it to check.
        // integerToText writes no terminator, so the result is taken by length.
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        integerToText(c.value, buffer, c.width);
        // The expected text fills the field exactly in each row, so its length gives the width
        // without the sign.
        const std::size_t width = std::strlen(c.expected);
        EXPECT_EQ(std::string(buffer, width), c.expected) << c.value << " width " << c.width;
        EXPECT_EQ(buffer[width], '#') << "wrote past the width for " << c.value;
    }
    // Width 0 must not store even one character.
    char untouched = '#';
    integerToText(5, &untouched, 0);
    EXPECT_EQ(untouched, '#');
}

// ------------------------------------------------------------ text to numbers

TEST(TextToInteger, TakesTheLeadingDecimalNumber) {
    // One text is read at both sizes because each clamps to its own range: "40000" fits 32 bits
    // but becomes 32767 in 16.
    struct Case {
        std::string text;
        std::int32_t expected32;
        std::int16_t expected16;
    };
    // A sign counts only when a digit follows it directly, so "- 5" is 0. Leading blanks use up
    // the 127 characters: after 126 of them the digit is the last one seen, after 127 it is out of
    // reach.
    const Case cases[] = {
        {"42", 42, 42},
        {"   -17xyz", -17, -17},
        {"+8", 8, 8},
        {"\t 9", 9, 9},
        {"12 34", 12, 12},
        {"", 0, 0},
        {"     ", 0, 0},
        {"abc", 0, 0},
        {"- 5", 0, 0},
        {"40000", 40000, 32767},
        {"-40000", -40000, -32768},
        {"99999999999999999999999", 2147483647, 32767},
        {"-2147483648", std::numeric_limits<std::int32_t>::min(), -32768},
        {"-99999999999", std::numeric_limits<std::int32_t>::min(), -32768},
        {std::string(126, ' ') + "5", 5, 5},
        {std::string(127, ' ') + "5", 0, 0},     // beyond the 127 characters looked at
        {"1" + std::string(200, '0'), 2147483647, 32767},
    };
    for (const Case& c : cases) {
        const auto text = exactCopy(c.text);
        EXPECT_EQ(textToInt32(text.get(), c.text.size()), c.expected32) << '"' << c.text << '"';
        EXPECT_EQ(textToInt16(text.get(), c.text.size()), c.expected16) << '"' << c.text << '"';
    }
    EXPECT_EQ(textToInt32("12345", 3), 123);  // the length bounds the text, not a terminator
    // A null pointer gives 0 even when the length claims that there is text.
    EXPECT_EQ(textToInt32(nullptr, 4), 0);
}

TEST(TextToDouble, ReadsDecimalText) {
    struct Case {
        std::string text;
        double expected;
    };
    // Results are compared exactly, so each must be the double nearest to the decimal text.
    // Overflow depends on the whole number: a 1 with 40 zeros and e300 has an exponent that would
    // fit by itself, but the value is 1e340 and gives infinity. In the same way 1e-24 with e-390
    // falls to zero.
    const Case cases[] = {
        {"3.25", 3.25},
        {"   -0.5", -0.5},
        {"+2.5", 2.5},
        {"+.5", 0.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"-1.5E-2", -0.015},
        {"12abc", 12.0},
        {"1,5", 1.0},  // ',' is never the decimal point
        {"abc", 0.0},
        {"", 0.0},
        {"      ", 0.0},
        {"+-5", 0.0},
        {"+", 0.0},
        {"0x10", 0.0},  // no hexadecimal numbers in a decimal field
        {std::string(48, ' ') + "7", 7.0},
        {std::string(49, ' ') + "7", 0.0},  // beyond the 49 characters looked at
        {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL},
        {"1" + std::string(40, '0') + "e300", HUGE_VAL},
        {"1e-400", 0.0},
        {"0.000000000000000000000001e-390", 0.0},
    };
    for (const Case& c : cases) {
        const auto text = exactCopy(c.text);
        EXPECT_EQ(textToDouble(text.get(), c.text.size()), c.expected) << '"' << c.text << '"';
    }
    // The length ends the number in the middle of its digits: three characters of "2.75" are
    // "2.7".
    EXPECT_EQ(textToDouble("2.75", 3), 2.7);
    // Underflow keeps the sign. Negative and positive zero compare equal, so only signbit can show
    // it.
    EXPECT_TRUE(std::signbit(textToDouble("-1e-400", 7)));
}

// An empty text counts as blank, while tabs and zero bytes do not. The length decides how much is
// looked at, so "  x" is blank for its first two characters.
TEST(IsBlankText, OnlySpacesCount) {
    EXPECT_TRUE(isBlankText("", 0));
    EXPECT_TRUE(isBlankText("    ", 4));
    EXPECT_TRUE(isBlankText("  x", 2));
    EXPECT_FALSE(isBlankText("  x", 3));
    EXPECT_FALSE(isBlankText("\t", 1));
    EXPECT_FALSE(isBlankText(std::string(3, '\0').data(), 3));
}

// ------------------------------------------------------------ calendar

TEST(Calendar, LeapYears) {
    // Century years are leap years only when 400 divides them, which separates 2000 and 2400 from
    // 1900 and 2100.
    const std::pair<int, bool> cases[] = {{2000, true}, {2400, true}, {1900, false}, {2100, false},
                                          {2004, true}, {1996, true}, {2001, false}, {1, false}};
    for (const auto& [year, leap] : cases) EXPECT_EQ(isLeapYear(year), leap) << year;
}

// Invalid dates give -1. Year 0 is accepted here although it has no day number. 1 March 2004 is 31
// + 29 + 1 = 61, one more than in 2001.
TEST(Calendar, DayOfYear) {
    struct Case {
        int year, month, day, expected;
    };
    const Case cases[] = {
        {2001, 1, 1, 1},    {2001, 3, 1, 60},    {2004, 3, 1, 61},   {2000, 12, 31, 366},
        {1900, 12, 31, 365}, {2000, 2, 29, 60},   {0, 1, 1, 1},       {1996, 7, 4, 186},
        {1900, 2, 29, -1},  {2001, 2, 29, -1},   {2001, 4, 31, -1},  {2001, 1, 32, -1},
        {2001, 1, 0, -1},   {2001, 0, 10, -1},   {2001, 13, 1, -1},  {-1, 1, 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dayOfYear(c.year, c.month, c.day), c.expected) << c.year << '-' << c.month << '-' << c.day;
    }
}

TEST(Calendar, KnownDayNumbers) {
    // Julian day numbers of the proleptic Gregorian calendar.
    struct Case {
        int year, month, day;
        std::int32_t dayNumber;
    };
    const Case cases[] = {
        {1, 1, 1, 1721426},       {1900, 2, 28, 2415079}, {1996, 7, 4, 2450269},
        {2000, 1, 1, 2451545},    {2000, 2, 29, 2451604}, {2000, 3, 1, 2451605},
        {9999, 12, 31, 5373484},
    };
    // Each row is checked in both directions, so an error shared by the two conversions cannot
    // cancel out.
    for (const Case& c : cases) {
        EXPECT_EQ(dayNumberFromDate(c.year, c.month, c.day), c.dayNumber);
        int year = 0, month = 0, day = 0;
        ASSERT_TRUE(dateFromDayNumber(c.dayNumber, year, month, day));
        EXPECT_EQ(year, c.year);
        EXPECT_EQ(month, c.month);
        EXPECT_EQ(day, c.day);
    }
    EXPECT_EQ(dayNumberFromDate(2000, 2, 29) + 1, dayNumberFromDate(2000, 3, 1));
}

// 0 can stand for "no date" because it lies far below the first valid day number, 1721426.
TEST(Calendar, InvalidDatesHaveNoDayNumber) {
    EXPECT_EQ(dayNumberFromDate(1900, 2, 29), 0);
    EXPECT_EQ(dayNumberFromDate(2001, 13, 1), 0);
    EXPECT_EQ(dayNumberFromDate(0, 6, 1), 0);
    EXPECT_EQ(dayNumberFromDate(10000, 1, 1), 0);
    // The sevens show that a failing call leaves its outputs alone.
    int year = 7, month = 7, day = 7;
    for (std::int32_t outside : {0, -5, kFirstDayNumber - 1, kLastDayNumber + 1,
                                 std::numeric_limits<std::int32_t>::max(),
                                 std::numeric_limits<std::int32_t>::min()}) {
        EXPECT_FALSE(dateFromDayNumber(outside, year, month, day)) << outside;
    }
    EXPECT_EQ(year, 7);
}

// Every day number of years 1 to 9999 gives the day after its predecessor's,
// which exercises the year estimate and its correction on every boundary.
TEST(Calendar, EveryDayNumberIsTheNextDate) {
    // Starts at 31 December of year 0, so the first day number must give 1 January of year 1.
    int year = 0, month = 12, day = 31;
    for (std::int32_t n = kFirstDayNumber; n <= kLastDayNumber; ++n) {
        int y = 0, m = 0, d = 0;
        ASSERT_TRUE(dateFromDayNumber(n, y, m, d)) << n;
        const bool nextDay = y == year && m == month && d == day + 1;
        // A change of month is right only if the old month had no further day; dayOfYear reports
        // that by returning a negative value for day + 1.
        const bool nextMonth = y == year && m == month + 1 && d == 1 && dayOfYear(year, month, day + 1) < 0;
        const bool nextYear = y == year + 1 && m == 1 && d == 1 && month == 12 && day == 31;
        // ASSERT ends the walk at the first break. The loop covers 3,652,059 days, and after one
        // wrong date the following comparisons would mean little.
        ASSERT_TRUE(nextDay || nextMonth || nextYear)
            << n << " gives " << y << '-' << m << '-' << d << " after " << year << '-' << month << '-' << day;
        // The same walk proves that the two conversions are inverses over the full range.
        ASSERT_EQ(dayNumberFromDate(y, m, d), n);
        year = y;
        month = m;
        day = d;
    }
    EXPECT_EQ(year, 9999);
}

// ------------------------------------------------------------ date text and day numbers

TEST(DateText, ToDayNumber) {
    struct Case {
        std::string text;
        // 0 for success, which includes the empty date, and -1 for text that is not a date.
        int result;
        double dayNumber;  // what *out holds afterwards; failures leave it
    };
    // No conversion yields a negative day number, so -7 remaining in the output proves that
    // nothing was stored.
    constexpr double kUntouched = -7.0;
    // The year decides first: "00000000" has an impossible month and day but still succeeds as the
    // empty date. From year 1000 on, the date must exist and consist of eight digits, so blanks or
    // signs within it fail.
    const Case cases[] = {
        {"19960704", 0, 2450269},
        {"00010101", 0, 0},  // years below 1000 are the empty date
        {"09991231", 0, 0},
        {"00000000", 0, 0},
        {"10000101", 0, 2086303},
        {"20000229", 0, 2451604},
        {"        ", 0, 0},
        {"19000229", -1, kUntouched},
        {"19961301", -1, kUntouched},
        {"19960001", -1, kUntouched},
        {"19960431", -1, kUntouched},
        {"19960700", -1, kUntouched},
        {"1996070x", -1, kUntouched},
        {" 1996074", -1, kUntouched},
        {"1996-7-4", -1, kUntouched},
        {"-1960704", -1, kUntouched},
    };
    for (const Case& c : cases) {
        const auto text = exactCopy(c.text);
        double out = kUntouched;
        EXPECT_EQ(dateTextToDayNumber(text.get(), &out), c.result) << '"' << c.text << '"';
        EXPECT_EQ(out, c.dayNumber) << '"' << c.text << '"';
    }
}

// The block has exactly eight places and no terminator, so the string is built by length and a
// ninth character written would be out of bounds.
std::string dateTextOf(double dayNumber, bool& ok) {
    auto out = std::make_unique<char[]>(8);
    std::memset(out.get(), '#', 8);
    ok = dayNumberToDateText(dayNumber, out.get());
    return std::string(out.get(), 8);
}

TEST(DateText, FromDayNumber) {
    struct Case {
        double dayNumber;
        bool ok;
        std::string text;
    };
    // Failures also produce blanks, so only the returned flag separates them from an empty date.
    // Both 0 and 1e100 count as empty, while 1e300 is an error. 4294967296 is 2 to the 32nd;
    // reduced to 32 bits it would turn into 0 and pass for an empty date, so the range has to be
    // checked before narrowing.
    const Case cases[] = {
        {0, true, kBlankDate},
        {-0.0, true, kBlankDate},
        {1e100, true, kBlankDate},
        {1721426, true, "00010101"},
        {2450269, true, "19960704"},
        {2450269.75, true, "19960704"},  // the time of day is dropped
        {5373484, true, "99991231"},
        {1721425, false, kBlankDate},
        {5373485, false, kBlankDate},
        {-1, false, kBlankDate},
        {-1e100, false, kBlankDate},
        {1e300, false, kBlankDate},
        {4294967296.0, false, kBlankDate},
        {std::numeric_limits<double>::quiet_NaN(), false, kBlankDate},
        {std::numeric_limits<double>::infinity(), false, kBlankDate},
        {-std::numeric_limits<double>::infinity(), false, kBlankDate},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(dateTextOf(c.dayNumber, ok), c.text) << c.dayNumber;
        EXPECT_EQ(ok, c.ok) << c.dayNumber;
    }
}

// 31 December and 1 January around years where the mean-year estimate is most
// likely to land on the wrong side.
TEST(DateText, YearBoundariesRoundTrip) {
    // The list starts at 2 because the loop also uses the year before, and year 0 has no day
    // numbers.
    for (int year : {2, 4, 5, 100, 101, 400, 401, 1000, 1601, 1900, 1901, 1997, 2000, 2001, 2004, 2005, 2100,
                     2101, 2400, 2401, 9999}) {
        const std::int32_t newYear = dayNumberFromDate(year, 1, 1);
        ASSERT_NE(newYear, 0) << year;
        EXPECT_EQ(dayNumberFromDate(year - 1, 12, 31), newYear - 1) << year;
        const std::string expectedFirst = dateTextFor(year, 1, 1);
        const std::string expectedLast = dateTextFor(year - 1, 12, 31);
        bool ok = false;
        EXPECT_EQ(dateTextOf(newYear, ok), expectedFirst);
        EXPECT_TRUE(ok);
        EXPECT_EQ(dateTextOf(newYear - 1, ok), expectedLast);
        EXPECT_TRUE(ok);
        // Date texts with years below 1000 read as the empty date. The text read back belongs to
        // year - 1, so 1001 is the first year for which this works.
        if (year >= 1001) {
            double back = 0;
            ASSERT_EQ(dateTextToDayNumber(expectedLast.c_str(), &back), 0);
            EXPECT_EQ(back, newYear - 1);
        }
    }
}

TEST(MonthNames, SlotsAreBlankPaddedToNine) {
    EXPECT_STREQ(monthName(1), "January  ");
    EXPECT_STREQ(monthName(5), "May      ");
    EXPECT_STREQ(monthName(9), "September");
    EXPECT_STREQ(monthName(12), "December ");
    // Months out of range give nine blanks and not a null pointer, so callers can copy nine
    // characters in either case.
    for (int outside : {0, -1, 13, std::numeric_limits<int>::max()}) {
        EXPECT_STREQ(monthName(outside), "         ") << outside;
    }
    for (const auto& slot : kMonthNameSlots) EXPECT_EQ(std::strlen(slot), 9u);
}

// ------------------------------------------------------------ display format

std::string display(const std::string& text8, const std::string& format, std::size_t outSize = 512) {
    const auto text = exactCopy(text8);
    // One place more than the function is told about; its '#' must survive. outSize has to be at
    // least 1, because the text is then read up to its terminator.
    std::vector<char> out(outSize + 1, '#');
    dateTextToDisplay(text.get(), format.c_str(), out.data(), outSize);
    const std::string shown(out.data());
    EXPECT_LT(shown.size(), outSize);
    EXPECT_EQ(out[outSize], '#') << "wrote past the buffer";
    return shown;
}

std::string readBack(const std::string& text, const std::string& format) {
    // displayToDateText fills eight places without a terminator; the ninth only shows whether it
    // went too far.
    char out[9];
    out[8] = '#';
    displayToDateText(text.c_str(), format.c_str(), out);
    EXPECT_EQ(out[8], '#');
    return std::string(out, 8);
}

// Serves both directions: dateText and format give shown when filling, and shown and format give
// dateText when reading back.
struct DisplayCase {
    const char* dateText;
    const char* format;
    const char* shown;
};

TEST(DateDisplay, FillsTheFormat) {
    // Characters that are not date places are copied as they stand, so a blank date still shows
    // its separators. YY takes the last two digits of the year and only CC brings the century,
    // which is why "YYYY" gets 96 and keeps two letters.
    const DisplayCase cases[] = {
        {"19960704", "MM/DD/YY", "07/04/96"},
        {"19960704", "DD.MM.CCYY", "04.07.1996"},
        {"19960704", "CCYY.MM.DD", "1996.07.04"},
        {"19960704", "YYMMDD", "960704"},
        {"19960704", "On DD/MM", "On 04/07"},
        {"19960704", "M/D/Y", "0/0/9"},  // single places take the first digit only
        // Places the digits do not reach keep their letter: "YYYY" is not "CCYY".
        {"19960704", "MMM DD, YYYY", "Jul 04, 96YY"},
        {"19960704", "", ""},
        {"        ", "MM/DD/YY", "  /  /  "},
    };
    for (const DisplayCase& c : cases) {
        EXPECT_EQ(display(c.dateText, c.format), c.shown) << c.format;
    }
}

TEST(DateDisplay, MonthNames) {
    // A run of three or more M takes the month's name, cut or padded to the run; two take digits.
    // The first run decides: in "DD/MM MMM" it is the numeric one, so the later letters remain
    // text. Filling does not validate the date, hence the clamping of months 0 and 15.
    const DisplayCase cases[] = {
        {"19960704", "DD MMMMMMMMM CCYY", "04 July      1996"},
        {"19960904", "DD MMMMMMMMM CCYY", "04 September 1996"},
        {"19960704", "MMM DD, CCYY", "Jul 04, 1996"},
        {"19960904", "DD MMMM CCYY", "04 Sept 1996"},      // cut to the run
        {"19960504", "MMMMMMMMMMMM", "May         "},       // padded beyond nine
        {"19960004", "MMM", "Jan"},                          // month 0 counts as 1
        {"19961504", "MMM", "Dec"},                          // above 12 as 12
        {"19960704", "DD/MM MMM", "04/07 MMM"},              // only the run at the first M
    };
    for (const DisplayCase& c : cases) {
        EXPECT_EQ(display(c.dateText, c.format), c.shown) << c.format;
    }
}

// The size includes the terminator: 6 leaves five characters and 1 leaves an empty text. With size
// 0 not even the terminator may be written.
TEST(DateDisplay, StaysInsideTheBuffer) {
    EXPECT_EQ(display("19960704", "MM/DD/YY", 6), "07/04");
    EXPECT_EQ(display("19960704", "MMMMMMMMM", 4), "Jul");
    EXPECT_EQ(display("19960704", "MM/DD/YY", 1), "");
    const std::string longFormat = "CCYYMMDD" + std::string(600, 'x');
    const std::string shown = display("19960704", longFormat);
    EXPECT_EQ(shown.size(), kMaxDateFormatLength);
    EXPECT_EQ(shown.substr(0, 8), "19960704");
    char untouched = '#';
    dateTextToDisplay("19960704", "MM", &untouched, 0);
    EXPECT_EQ(untouched, '#');
}

TEST(DateDisplay, ReadsBack) {
    // Fields may be shorter or longer than their places, as "7/4/96" and "07/04/1996" show.
    // Without separators a missing digit is taken to be the leading one: "70496" as MMDDYY is
    // month 7, day 04, year 96. Only a four-digit year brings its own century, so "07/04/20" is
    // 1920 but "07/04/2020" is 2020. Names match without regard to case, and "Ju" gives June
    // because it comes before July.
    const DisplayCase cases[] = {
        {"19960704", "MM/DD/YY", "07/04/96"},
        {"19050704", "MM/DD/YY", "07/04/05"},           // no century in the format: 19
        {"19960704", "MM/DD/YY", "7/4/96"},             // shorter than the format
        {"19960704", "MM/DD/YY", " 7/ 4/96"},
        {"19960704", "MM/DD/YY", "7 /4 /96"},
        {"19960704", "MM/DD/YY", "07/04/1996"},         // longer: a four-digit year is that year
        {"20201225", "MM/DD/YY", "12/25/2020"},
        {"20200704", "MM/DD/YY", "7/4/2020"},
        {"18991231", "DD.MM.YY", "31.12.1899"},
        {"20201225", "YY/MM/DD", "2020/12/25"},
        {"20200704", "DD MMMM YY", "04 July 2020"},
        {"19200704", "MM/DD/YY", "07/04/20"},           // two digits: the century 19
        {"19960704", "MM/DD/YY", "07/04/996"},          // not four digits: the last two
        {"19960704", "MMDDYY", "70496"},
        {"19960704", "DD.MM.CCYY", "04.07.1996"},
        {"19960704", "CCYY.MM.DD", "1996.07.04"},
        {"20040704", "CCYY.MM.DD", "2004.7.4"},
        {"20000229", "MM/DD/CCYY", "02/29/2000"},
        {"19960704", "DD MMMMMMMMM CCYY", "04 July      1996"},
        {"19960704", "MMM DD, CCYY", "Jul 04, 1996"},
        {"19960704", "MMM DD, CCYY", "jUL 04, 1996"},
        {"19960604", "MMM DD, CCYY", "Ju  04, 1996"},   // the first month that begins so
        {"19960704", "MMM DD, YYYY", "Jul 04, 96YY"},
        {"19961231", "CCYYMMDD", "19961231"},
    };
    for (const DisplayCase& c : cases) {
        EXPECT_EQ(readBack(c.shown, c.format), c.dateText) << '"' << c.shown << "\" as " << c.format;
    }
}

// Reading back validates the date, unlike filling. A blank month name must not match, although as
// an empty beginning it would fit January. An empty format names no fields, so even a proper date
// text reads as blank.
TEST(DateDisplay, InvalidTextsReadAsBlank) {
    const std::pair<const char*, const char*> cases[] = {
        {"02/30/96", "MM/DD/YY"},
        {"02/29/00", "MM/DD/YY"},  // 1900 was no leap year
        {"13/01/96", "MM/DD/YY"},
        {"00/00/00", "MM/DD/YY"},
        {"        ", "MM/DD/YY"},
        {"  /  /  ", "MM/DD/YY"},
        {"", "MM/DD/YY"},
        {"abc", "MM/DD/YY"},
        {"Xyz 04, 1996", "MMM DD, CCYY"},
        {"    04, 1996", "MMM DD, CCYY"},
        {"07/04/96", ""},
    };
    for (const auto& [text, format] : cases) {
        EXPECT_EQ(readBack(text, format), kBlankDate) << '"' << text << "\" as " << format;
    }
}

TEST(DateDisplay, LongInputsAreCut) {
    // Cut to the same length, text and format still match place by place.
    const std::string padding(700, ' ');
    // Both strings have 708 characters. If only one were cut, their lengths would differ and the
    // places would no longer correspond.
    EXPECT_EQ(readBack("19960704" + padding, "CCYYMMDD" + padding), "19960704");
    EXPECT_EQ(readBack(std::string(2000, '7'), std::string(2000, 'M')), kBlankDate);
    EXPECT_EQ(readBack(std::string(2000, '/'), "MM/DD/YY"), kBlankDate);
    EXPECT_EQ(readBack("07/04/96", std::string(1000, '/')), kBlankDate);
}

TEST(DateDisplay, FormatsWithACenturyRoundTrip) {
    const char* formats[] = {"CCYY.MM.DD", "DD/MM/CCYY", "MM-DD-CCYY", "DD MMMMMMMMM CCYY", "MMM DD, CCYY",
                             "CCYYMMDD"};
    for (const char* format : formats) {
        // Neither year lies in the 1900s, the default century, so a century lost on the way would
        // change the result.
        for (int year : {1899, 2004}) {
            for (int month = 1; month <= 12; ++month) {
                // The days run from 15 to 26: they exist in each month, and being above 12 they
                // make a swap of day and month invalid instead of unnoticed.
                const std::string dateText = dateTextFor(year, month, month + 14);
                const std::string shown = display(dateText, format);
                EXPECT_EQ(shown.size(), std::strlen(format));
                EXPECT_EQ(readBack(shown, format), dateText) << '"' << shown << "\" as " << format;
            }
        }
    }
}

// Random texts and formats, some longer than the 511 characters looked at:
// every result is a full date text or blanks, and nothing is touched outside
// the buffers (the sanitizers watch the rest).
TEST(DateDisplay, ArbitraryInputStaysInBounds) {
    // The fixed seed repeats the same inputs from run to run, so a failure can be reproduced.
    std::mt19937 random(20240611);
    const std::string alphabet = "0123456789/.- ,CCYYMMDD9JulSepxz";
    // Lengths run from 0 up to and including maxLength, so empty texts and formats occur too.
    auto randomText = [&](std::size_t maxLength) {
        std::string text(random() % (maxLength + 1), ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string format = randomText(round % 10 == 0 ? 600 : 14);
        // About half the rounds use the format itself as the text, which makes the separators line
        // up and gets further into the parsing than unrelated text would.
        const std::string text = random() % 2 ? randomText(round % 7 == 0 ? 600 : 14) : format;
        const std::string result = readBack(text, format);
        const bool blank = result == kBlankDate;
        const bool digits = result.find_first_not_of("0123456789") == std::string::npos;
        ASSERT_TRUE(blank || digits) << '"' << text << "\" as " << format;
        // Digits alone are not enough, they must form a real date. The return value is checked and
        // not the day number, because a year below 1000 succeeds with 0.
        if (digits) {
            double dayNumber = 0;
            EXPECT_EQ(dateTextToDayNumber(result.c_str(), &dayNumber), 0) << result;
        }
        // The text is padded and cut to exactly the eight places a date text has, whatever they
        // contain. The buffer size runs from 1 to 600, never 0, as display needs a terminator.
        const std::string shown = display(randomText(8).append(8, ' ').substr(0, 8), format, 1 + random() % 600);
        // Filling never lengthens a format: names are cut or padded to their run, and the cap on
        // the length applies as well.
        EXPECT_LE(shown.size(), std::min(format.size(), kMaxDateFormatLength));
    }
}

}  // namespace
}  // namespace qf::values
