// Field values through dbfGetValue and dbfPutValue: every value type on
// every field type, and the binary variable fields.
#include <cmath>
#include <cstring>
#include <functional>

#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/memo_builder.h"
#include "support/table_builder.h"
#include "values/value_conversions.h"

namespace qf::test {
namespace {

// Builds a small table on disk, moves to a record with dbfGo, passes VALUE structures through the
// driver's get and put calls, and compares the answers with the bytes in the record buffer. A get
// hands back its VALUE and leaves the call's return code in result_, while the put helpers return
// the code directly. Several tests close and reopen the table, so that what they read last comes
// from the file. Field numbers count from 1 in the order openValues declares the fields, so the
// enumerators and that list must change together.
enum Field : std::uint16_t { kName = 1, kAmount, kRatio, kBorn, kOk, kNote, kDay, kCount, kInfo, kSmall };

class FieldValuesTest : public DriverTest {
 protected:
  // Record 1 holds values, record 2 (deleted) is blank but for "F".
  WORKAREA* openValues() {
    // The memo text is added before the table is built because its block number has to go into
    // record 1's NOTE field as decimal digits.
    MemoBuilder memo;
    std::uint32_t note = memo.text("a memo");
    DbfBuilder table;
    table.version(0xF5)
        .field("NAME", 'C', 10)
        .field("AMOUNT", 'N', 8, 2)
        .field("RATIO", 'F', 6, 1)
        .field("BORN", 'D', 8)
        .field("OK", 'L', 1)
        .field("NOTE", 'M', 10)
        .field("DAY", 'V', 3)
        .field("COUNT", 'V', 4)
        .field("INFO", 'V', 16)
        .field("SMALL", 'V', 7);
    // Values are given for the first six fields only; the four V fields keep what the builder
    // writes for a field without a value.
    table.record({"Ann Smith", "123.45", "-2.5", "19960704", "T", std::to_string(note)});
    table.record({"", "", "", "", "F"}, true);
    table.write(path("VALUES.DBF"));
    memo.write(path("VALUES.FPT"));
    return openTable("VALUES");
  }

  // The preset goes into the payload before the call, so a get that leaves the payload alone can
  // be told from one that writes 0. When a buffer is given, its pointer is stored last and is what
  // the driver receives.
  VALUE get(WORKAREA* wa, std::uint16_t field, std::uint16_t type, std::int32_t preset = 0, void* buffer = nullptr) {
    VALUE value{};
    value.type = type;
    value.payload.integer = preset;
    if (buffer != nullptr) value.payload.pointer = buffer;
    result_ = m().dbfGetValue(wa, field, &value);
    return value;
  }
  std::string text(WORKAREA* wa, std::uint16_t field, std::uint16_t type = kValueText) {
    char buffer[128];
    // The filler shows what the driver wrote: an untouched buffer comes back as 127 '#'
    // characters, and an answer without its terminator would be followed by them. The last byte is
    // zero, so the string built from the buffer ends inside it.
    std::memset(buffer, '#', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    get(wa, field, type, 0, buffer);
    return buffer;
  }
  // Returns the driver's code, 1 for done and 0 for refused, and does not touch result_.
  std::uint16_t put(WORKAREA* wa, std::uint16_t field, std::uint16_t type, std::int32_t integer) {
    VALUE value{};
    value.type = type;
    value.payload.integer = integer;
    return m().dbfPutValue(wa, field, &value);
  }
  std::uint16_t putNumber(WORKAREA* wa, std::uint16_t field, double number) {
    VALUE value{};
    value.type = kValueDouble;
    value.payload.number = number;
    return m().dbfPutValue(wa, field, &value);
  }
  // The driver is given a pointer to a local copy, which lives until the call has returned. The
  // length travels separately, without a terminator, and is cut to 16 bits, so a text must stay
  // below 65536 bytes.
  std::uint16_t putText(WORKAREA* wa, std::uint16_t field, const std::string& text, std::uint16_t type = kValueText) {
    std::string copy = text;
    VALUE value{};
    value.type = type;
    value.length = static_cast<std::uint16_t>(text.size());
    value.payload.pointer = copy.data();
    return m().dbfPutValue(wa, field, &value);
  }
  // The payload starts out null, so "(none)" means that the driver supplied no text, which keeps
  // that case apart from an empty text. The answer is read up to its first zero byte.
  std::string memoText(WORKAREA* wa, std::uint16_t field) {
    VALUE value = get(wa, field, kValueMemoText);
    return value.payload.pointer != nullptr ? static_cast<const char*>(value.payload.pointer) : "(none)";
  }
  // The field's stored bytes in the record buffer.
  std::string stored(WORKAREA* wa, std::uint16_t field) {
    // Field numbers start at 1 and the table at index 0, so field 0, the whole record, must not be
    // passed here.
    const FieldEntry& entry = wa->dbfArea->fieldTable[field - 1];
    return recordBytes(wa).substr(entry.offset, entry.length);
  }

  // Return code of the latest get, including those made through text and memoText; read it before
  // the next one.
  std::uint16_t result_ = 0;
};

std::int32_t dayOf(int year, int month, int day) { return values::dayNumberFromDate(year, month, day); }

TEST_F(FieldValuesTest, TheTypeAnswerNamesEachFieldsOwnType) {
  WORKAREA* wa = openValues();
  ASSERT_NE(wa, nullptr) << ::testing::PrintToString(errorCodes());
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  // The rows follow the record's field order without a gap, because the expected offset is summed
  // up from row to row. The lengths are those of the answer, not of the storage: DAY takes 3 bytes
  // but answers 8, COUNT takes 4 but answers 11, and the still empty INFO answers 0.
  const struct {
    std::uint16_t field, type, length, decimals;
  } cases[] = {
      {kName, kValueText, 10, 0},      {kAmount, kValueNumericField, 8, 2}, {kRatio, kValueNumericField, 6, 1},
      {kBorn, kValueDayNumber, 8, 0},  {kOk, kValueLogical, 1, 0},          {kNote, kValueMemoText, 10, 0},
      {kDay, kValueDayNumber, 8, 0},   {kCount, kValueNumericField, 11, 0}, {kInfo, kValueText, 0, 0},
  };
  // The deletion byte takes offset 0, so the first field starts at 1. The answer counts one
  // higher: NAME gives 2, and AMOUNT, which starts at 1 + 10 = 11, gives 12.
  std::uint16_t offset = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    VALUE value = get(wa, c.field, kValueAskType);
    EXPECT_EQ(result_, 1);
    // The unary plus passes a promoted copy to the macro, which would otherwise bind a reference
    // to the member itself.
    EXPECT_EQ(+value.type, c.type);
    EXPECT_EQ(+value.length, c.length);
    EXPECT_EQ(+value.decimals, c.decimals);
    EXPECT_EQ(+value.fieldOffset, offset + 1);
    // Advances by the stored length, since the answered length of a V field differs from the space
    // it takes.
    offset = static_cast<std::uint16_t>(offset + wa->dbfArea->fieldTable[c.field - 1].length);
  }
  EXPECT_EQ(+get(wa, kNote, kValueAskType).memoLength, 6u) << "a text memo's length comes with the answer";
}

TEST_F(FieldValuesTest, NumbersDatesAndLogicalsFromEveryField) {
  WORKAREA* wa = openValues();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  // Where the expected number equals the preset, the field has no such form: the call still
  // returns 1 but leaves the payload alone. NAME as an integer is different, as its preset of 9 is
  // overwritten with 0. BORN as an integer gives its digits, 19960704, and only the day number
  // type converts the date.
  const struct {
    std::uint16_t field, type;
    std::int32_t preset;
    std::int32_t expected;
  } integers[] = {
      {kName, kValueInt16, 9, 0},           {kAmount, kValueInt16, 9, 123},
      {kAmount, kValueInt32, 9, 123},       {kBorn, kValueInt32, 0, 19960704},
      {kBorn, kValueDayNumber, 0, dayOf(1996, 7, 4)},
      {kName, kValueDayNumber, 77, 77},     {kAmount, kValueDayNumber, 77, 77},
      {kOk, kValueLogical, 0, 1},           {kName, kValueLogical, 7, 7},
      {kNote, kValueNumericField, 5, 5},
  };
  for (const auto& c : integers) {
    SCOPED_TRACE(testing::Message() << c.field << "/" << c.type);
    EXPECT_EQ(+get(wa, c.field, c.type, c.preset).payload.integer, c.expected);
    EXPECT_EQ(result_, 1);
  }
  EXPECT_DOUBLE_EQ(+get(wa, kAmount, kValueDouble).payload.number, 123.45);
  EXPECT_DOUBLE_EQ(+get(wa, kRatio, kValueDouble).payload.number, -2.5);

  // Record 2: a blank date leaves the caller's value; "F" leaves it too.
  ASSERT_EQ(m().dbfGo(wa, 2), 1);
  EXPECT_EQ(+get(wa, kBorn, kValueDayNumber, 77).payload.integer, 77);
  // Two presets are needed: with 0 alone, a written 0 would look the same as an untouched payload.
  // A caller that wants 0 for false has to preset it.
  EXPECT_EQ(+get(wa, kOk, kValueLogical, 7).payload.integer, 7);
  EXPECT_EQ(+get(wa, kOk, kValueLogical, 0).payload.integer, 0);
  EXPECT_TRUE(errorCodes().empty());
}

TEST_F(FieldValuesTest, TextsDisplayDatesAndTheWholeRecord) {
  WORKAREA* wa = openValues();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  // Texts come back at full field width: the nine letters of the name get one trailing blank, and
  // the six of 123.45 get two leading ones.
  EXPECT_EQ(text(wa, kName), "Ann Smith ");
  EXPECT_EQ(text(wa, kAmount), "  123.45");
  EXPECT_EQ(text(wa, kBorn), "19960704");
  EXPECT_EQ(text(wa, kBorn, kValueDateText), "07/04/96");
  EXPECT_EQ(text(wa, kName, kValueDateText), std::string(127, '#')) << "only dates have a display form";
  EXPECT_EQ(memoText(wa, kNote), "a memo");

  ASSERT_EQ(m().dbfGo(wa, 2), 1);
  EXPECT_EQ(text(wa, kBorn, kValueDateText), "  /  /  ") << "a blank date shows the format's separators";
  // Field 0 copies the whole record, so the buffer must hold its length: 1 deletion byte plus 73
  // bytes of fields, 74 in all.
  char record[128] = {};
  get(wa, 0, kValueAskType, 0, record);
  EXPECT_EQ(result_, 1);
  // The length is given explicitly because a zero byte in a binary field would otherwise end the
  // string early.
  EXPECT_EQ(std::string(record, wa->dbfArea->recordLength), recordBytes(wa));
  EXPECT_EQ(record[0], '*') << "field 0 includes the deletion byte";

  get(wa, 11, kValueText, 0, record);
  EXPECT_EQ(result_, 0) << "beyond the last field";
  EXPECT_TRUE(takeErrorCodes().empty()) << "without a report";
}

TEST_F(FieldValuesTest, PutsStoreTheFieldsText) {
  WORKAREA* wa = openValues();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfGo(wa, 2), 1);
  // Snapshot to show that a refused put changes neither the record's bytes nor its hot flag; the
  // flag is 1 only after the accepted puts below.
  const std::string before = recordBytes(wa);
  EXPECT_EQ(put(wa, 0, kValueInt32, 5), 0) << "field 0 takes no value";
  EXPECT_EQ(put(wa, 11, kValueInt32, 5), 0);
  EXPECT_TRUE(takeErrorCodes().empty()) << "without a report";
  EXPECT_EQ(recordBytes(wa), before);
  EXPECT_EQ(+wa->dbfArea->recordHot, 0);

  // The put is kept as a function so that it runs in the loop and not while the array is built.
  struct Case {
    std::uint16_t field;
    std::function<std::uint16_t()> doPut;
    std::string stored;
  };
  // Order matters: the last row expects the "abc" stored by the second, because a put of an
  // unsuitable type returns 1 and changes nothing. 123456789.00 needs 12 characters in a field of
  // 8 and becomes asterisks, -0.25 rounds away from zero to -0.3, day number 0 stores a blank
  // date, and a nonzero logical such as 5 stores "T".
  const Case cases[] = {
      {kName, [&] { return putText(wa, kName, "Hello World!"); }, "Hello Worl"},
      {kName, [&] { return putText(wa, kName, "abc"); }, "abc       "},
      {kAmount, [&] { return put(wa, kAmount, kValueInt32, 42); }, "   42.00"},
      {kAmount, [&] { return put(wa, kAmount, kValueInt16, -7); }, "   -7.00"},
      {kAmount, [&] { return putNumber(wa, kAmount, 3.14159); }, "    3.14"},
      {kAmount, [&] { return putNumber(wa, kAmount, 123456789.0); }, "********"},
      {kRatio, [&] { return putNumber(wa, kRatio, -0.25); }, "  -0.3"},
      {kBorn, [&] { return put(wa, kBorn, kValueDayNumber, dayOf(2000, 2, 29)); }, "20000229"},
      {kBorn, [&] { return put(wa, kBorn, kValueDayNumber, 0); }, "        "},
      {kBorn, [&] { return putText(wa, kBorn, "12/31/99", kValueDateText); }, "19991231"},
      {kOk, [&] { return put(wa, kOk, kValueLogical, 5); }, "T"},
      {kOk, [&] { return put(wa, kOk, kValueLogical, 0); }, "F"},
      {kName, [&] { return put(wa, kName, kValueNumericField, 1); }, "abc       "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(c.doPut(), 1);
    EXPECT_EQ(stored(wa, c.field), c.stored);
  }
  EXPECT_EQ(+wa->dbfArea->recordHot, 1);
  EXPECT_TRUE(errorCodes().empty());
  // Closing and reopening makes the next checks read the file instead of the buffer the puts
  // changed.
  EXPECT_TRUE(closeTable(wa));
  wa = openTable("VALUES");
  ASSERT_EQ(m().dbfGo(wa, 2), 1);
  EXPECT_EQ(stored(wa, kName), "abc       ") << "the put reached the file";
  EXPECT_EQ(stored(wa, kOk), "F");
}

TEST_F(FieldValuesTest, ARecordNumberBelowOneIsRefused) {
  WORKAREA* wa = openValues();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  // Set directly to put the area on no record. Unlike a bad field number, which is refused
  // silently, this refusal reports an error, once for the get and once for the put.
  wa->dbfArea->recordNumber = 0;
  get(wa, kName, kValueInt32);
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(put(wa, kName, kValueInt32, 1), 0);
  EXPECT_EQ(takeErrorCodes(), (std::vector<std::uint16_t>{kInvalidRecordNumber, kInvalidRecordNumber}));
}

TEST_F(FieldValuesTest, CompactDatesAndIntegers) {
  WORKAREA* wa = openValues();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfGo(wa, 2), 1);
  // The two blanks differ: an empty date leaves the preset 77 in place, while an empty integer
  // overwrites it with 0.
  EXPECT_EQ(+get(wa, kDay, kValueDayNumber, 77).payload.integer, 77) << "a blank compact date is empty";
  EXPECT_EQ(+get(wa, kCount, kValueInt32, 77).payload.integer, 0) << "a blank integer is 0";

  ASSERT_EQ(put(wa, kDay, kValueDayNumber, dayOf(1999, 12, 31)), 1);
  // The first sum is 3999, or 0F9F, stored high byte first; the second is 31 + 128 = 159, or 9F.
  // Of month 12, the 8 goes into the first sum as 1 and the remaining 4 into the last byte.
  EXPECT_EQ(stored(wa, kDay), std::string("\x0F\x9F\x9F", 3)) << "1999 x 2 + 12 / 8, then 31 + 4 x 32";
  EXPECT_EQ(+get(wa, kDay, kValueDayNumber).payload.integer, dayOf(1999, 12, 31));
  EXPECT_EQ(text(wa, kDay, kValueDateText), "12/31/99");
  ASSERT_EQ(putText(wa, kDay, "07/04/96", kValueDateText), 1);
  EXPECT_EQ(+get(wa, kDay, kValueDayNumber).payload.integer, dayOf(1996, 7, 4));
  ASSERT_EQ(put(wa, kDay, kValueDayNumber, 0), 1);
  EXPECT_EQ(stored(wa, kDay), std::string(3, '\0')) << "the empty date is zeros, as in a new record";

  ASSERT_EQ(put(wa, kCount, kValueInt32, -123456), 1);
  // Low byte first, unlike the compact date: -123456 is FFFE1DC0 in 32 bits.
  EXPECT_EQ(stored(wa, kCount), std::string("\xC0\x1D\xFE\xFF", 4));
  EXPECT_EQ(+get(wa, kCount, kValueInt32).payload.integer, -123456);
  EXPECT_DOUBLE_EQ(+get(wa, kCount, kValueDouble).payload.number, -123456.0);
  // The field holds a whole number, and 2.6 comes back as 3, so it is rounded and not cut off.
  ASSERT_EQ(putNumber(wa, kCount, 2.6), 1);
  EXPECT_EQ(+get(wa, kCount, kValueInt16).payload.integer, 3);
  EXPECT_TRUE(errorCodes().empty());
}

// Every kind a long variable field holds, through a put and a get, before
// and after the table was closed.
TEST_F(FieldValuesTest, LongVariableFieldsRoundTripEveryKind) {
  WORKAREA* wa = openValues();
  ASSERT_NE(wa, nullptr);
  std::string longText;
  // The running numbers make the stretches of text differ, so a part that is lost or misplaced
  // shows up in the comparison. The loop overshoots and the resize then cuts to exactly 500, the
  // length the type answer must give.
  for (int i = 0; longText.size() < 500; ++i) longText += "line " + std::to_string(i) + " ";
  longText.resize(500);
  struct Case {
    const char* name;
    std::uint16_t field;
    std::function<std::uint16_t()> doPut;
    std::uint16_t type, length, decimals;   // the type answer
    // The field's last two bytes, low byte first. They hold the length of a text, or 64001 for a
    // date, 64002 for an integer, 64003 for a logical and 64004 for a number.
    std::uint16_t tag;
    std::function<void()> check;
  };
  // INFO has 16 bytes, of which a text can use 10 before the rest goes to the memo file. SMALL has
  // 7, too few for an eight-byte double, so its number needs the memo file as well. The doubles
  // are compared exactly because they are stored in binary.
  const Case cases[] = {
      {"date", kInfo, [&] { return put(wa, kInfo, kValueDayNumber, dayOf(2024, 2, 29)); }, kValueDayNumber, 8, 0,
       64001, [&] {
         EXPECT_EQ(+get(wa, kInfo, kValueDayNumber).payload.integer, dayOf(2024, 2, 29));
         EXPECT_EQ(text(wa, kInfo, kValueDateText), "02/29/24");
       }},
      {"integer", kInfo, [&] { return put(wa, kInfo, kValueInt32, -40000); }, kValueNumericField, 11, 0, 64002,
       [&] { EXPECT_EQ(+get(wa, kInfo, kValueInt32).payload.integer, -40000); }},
      {"logical", kInfo, [&] { return put(wa, kInfo, kValueLogical, 1); }, kValueLogical, 1, 0, 64003,
       [&] { EXPECT_EQ(+get(wa, kInfo, kValueLogical).payload.integer, 1); }},
      {"number", kInfo, [&] { return putNumber(wa, kInfo, -1234.5678); }, kValueNumericField, 20, 2, 64004,
       [&] { EXPECT_EQ(+get(wa, kInfo, kValueDouble).payload.number, -1234.5678); }},
      {"number split into the memo file", kSmall, [&] { return putNumber(wa, kSmall, 6.02214076e23); },
       kValueNumericField, 20, 2, 64004,
       [&] { EXPECT_EQ(+get(wa, kSmall, kValueDouble).payload.number, 6.02214076e23); }},
      {"short text", kInfo, [&] { return putText(wa, kInfo, "hello"); }, kValueText, 5, 0, 5,
       [&] { EXPECT_EQ(text(wa, kInfo), "hello"); }},
      {"text filling the field", kInfo, [&] { return putText(wa, kInfo, "0123456789"); }, kValueText, 10, 0, 10,
       [&] { EXPECT_EQ(memoText(wa, kInfo), "0123456789"); }},
      {"long text", kInfo, [&] { return putText(wa, kInfo, longText); }, kValueText, 500, 0, 500,
       [&] {
         // The same field answers in two ways: the memo text type gives all 500 characters, the
         // plain text type only the first 16, the field's width.
         EXPECT_EQ(memoText(wa, kInfo), longText);
         EXPECT_EQ(text(wa, kInfo), longText.substr(0, 16)) << "a text answer fits a buffer for the field";
       }},
      {"memo text", kInfo, [&] { return putText(wa, kInfo, longText.substr(3, 77), kValueMemoText); }, kValueText,
       77, 0, 77, [&] { EXPECT_EQ(memoText(wa, kInfo), longText.substr(3, 77)); }},
      {"empty text", kInfo, [&] { return putText(wa, kInfo, ""); }, kValueText, 0, 0, 0,
       [&] { EXPECT_EQ(memoText(wa, kInfo), ""); }},
  };
  std::uint32_t record = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a record of its own, so case n is in record n + 2, after the two that
    // openValues wrote.
    ASSERT_EQ(m().dbfAppend(wa, 0), 1);
    ++record;
    ASSERT_EQ(c.doPut(), 1);
    auto checkAll = [&] {
      VALUE type = get(wa, c.field, kValueAskType);
      EXPECT_EQ(+type.type, c.type);
      EXPECT_EQ(+type.length, c.length);
      EXPECT_EQ(+type.decimals, c.decimals);
      std::string bytes = stored(wa, c.field);
      // The casts keep a byte such as FA, the high byte of 64001, from being sign-extended where
      // char is signed.
      EXPECT_EQ(static_cast<std::uint8_t>(bytes[bytes.size() - 2]) | (static_cast<std::uint8_t>(bytes.back()) << 8),
                c.tag);
      c.check();
    };
    checkAll();
    // Leaving the record and coming back replaces the buffer's contents, so the second check sees
    // what was stored.
    ASSERT_EQ(m().dbfGo(wa, 1), 1);
    ASSERT_EQ(m().dbfGo(wa, record + 2), 1);
    checkAll();
  }
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
  ASSERT_TRUE(closeTable(wa));
  wa = openTable("VALUES");
  ASSERT_NE(wa, nullptr);
  // Record 10 is the eighth case, the long text; record 7 below is the fifth, the number split
  // into the memo file.
  ASSERT_EQ(m().dbfGo(wa, 2 + 8), 1);
  EXPECT_EQ(memoText(wa, kInfo), longText) << "the long text after reopening";
  ASSERT_EQ(m().dbfGo(wa, 2 + 5), 1);
  EXPECT_EQ(+get(wa, kSmall, kValueDouble).payload.number, 6.02214076e23);
}

TEST_F(FieldValuesTest, LongTextsReuseTheirBlocksAndKeysSeeTheFieldPart) {
  WORKAREA* wa = openValues();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  std::string first(300, 'a');
  ASSERT_EQ(putText(wa, kInfo, first), 1);
  std::string bytes = stored(wa, kInfo);
  std::uint32_t block = 0;
  // The block number sits behind the 10 text bytes and before the 2 length bytes: 10 + 4 + 2 = 16.
  // It is only compared with 0 and with itself, so its byte order does not matter here.
  std::memcpy(&block, bytes.data() + 10, 4);
  EXPECT_NE(block, 0u);
  // At 34 characters it is still longer than the 10 the field keeps, so 24 go to the memo file,
  // where the first text had 290.
  std::string second = "shorter but still beyond the field";
  ASSERT_EQ(putText(wa, kInfo, second), 1);
  std::uint32_t again = 0;
  std::memcpy(&again, stored(wa, kInfo).data() + 10, 4);
  EXPECT_EQ(again, block) << "the shorter rest is written where the old one was";
  EXPECT_EQ(memoText(wa, kInfo), second);

  // While this is set, both the type answer and the text stop at the 10 bytes in the record,
  // although the stored text has 34. It is cleared again below so that the area goes back to
  // giving whole texts.
  wa->keyEvaluation = 1;
  VALUE type = get(wa, kInfo, kValueAskType);
  EXPECT_EQ(+type.length, 10);
  EXPECT_EQ(memoText(wa, kInfo), second.substr(0, 10)) << "a key takes the field's part alone";
  wa->keyEvaluation = 0;
  EXPECT_TRUE(errorCodes().empty());
}

TEST_F(FieldValuesTest, VariableFieldsWithoutABinaryLayoutHoldText) {
  DbfBuilder table;
  // A V field of width 5 behaves like a character field: it answers as text and pads a short value
  // with blanks. Field 1 is ODD in this table, so the enumerators do not apply.
  table.field("ODD", 'V', 5).record({"abcde"});
  table.write(path("ODD.DBF"));
  WORKAREA* wa = openTable("ODD");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  EXPECT_EQ(+get(wa, 1, kValueAskType).type, kValueText);
  EXPECT_EQ(text(wa, 1), "abcde");
  ASSERT_EQ(putText(wa, 1, "xy"), 1);
  EXPECT_EQ(stored(wa, 1), "xy   ");
}

}  // namespace
}  // namespace qf::test
