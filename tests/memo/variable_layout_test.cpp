// The bytes of binary variable fields: every kind and every text length class
// in fields of several lengths, written, rewritten and read back after a
// reopen; new records; damaged tags and block numbers.
#include <cstring>
#include <functional>

#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/memo_builder.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

constexpr std::uint16_t kTagDate = 64001, kTagInteger = 64002, kTagLogical = 64003, kTagNumber = 64004;
constexpr std::int32_t kLeapDay = 2460370;   // 2024-02-29

// One value a test writes, and the bytes it must take.
struct Given {
  std::string name;
  std::uint16_t tag;
  std::string text;           // a text value
  std::int32_t integer = 0;   // date (day number), integer, logical
  double number = 0;
  std::uint16_t width = 0, decimals = 0;

  // The value laid out as a run of bytes.
  std::string run() const {
    switch (tag) {
      case kTagDate:
        return std::string("\x0F\xD0\x5D", 3);   // the leap day: 2024 x 2 + 0, 29 + 2 x 32
      case kTagInteger:
        return std::string(reinterpret_cast<const char*>(&integer), 4);
      case kTagLogical:
        return std::string(1, integer ? '\x01' : '\x00');
      case kTagNumber:
        return std::string{static_cast<char>(width), static_cast<char>(decimals)} +
               std::string(reinterpret_cast<const char*>(&number), 8);
      default:
        return text;
    }
  }
};

// A text of `length` bytes ending in two blanks, which belong to it.
std::string textOf(std::size_t length, char letter) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(letter + i % 7);
  if (length >= 3) text[length - 1] = text[length - 2] = ' ';
  return text;
}

std::uint16_t tagIn(const std::string& field) {
  std::size_t n = field.size();
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(field[n - 2]) |
                                    (static_cast<std::uint8_t>(field[n - 1]) << 8));
}

class VariableLayoutTest : public DriverTest {
 protected:
  // A table of one tagged field of each length in `lengths`, with a memo file.
  WORKAREA* openTagged(const std::vector<int>& lengths) {
    DbfBuilder table;
    table.version(0xF5);
    for (int n : lengths) table.field("T" + std::to_string(n), 'V', n);
    table.write(path("TAGGED.DBF"));
    MemoBuilder().write(path("TAGGED.FPT"));
    return openTable("TAGGED");
  }
  std::string stored(WORKAREA* wa, std::uint16_t field) {
    const FieldEntry& entry = wa->dbfArea->fieldTable[field - 1];
    return recordBytes(wa).substr(entry.offset, entry.length);
  }
  std::uint16_t put(WORKAREA* wa, std::uint16_t field, const Given& g) {
    VALUE value{};
    std::string copy = g.text;
    switch (g.tag) {
      case kTagDate: value.type = kValueDayNumber; value.payload.integer = g.integer; break;
      case kTagInteger: value.type = kValueInt32; value.payload.integer = g.integer; break;
      case kTagLogical: value.type = kValueLogical; value.payload.integer = g.integer; break;
      case kTagNumber:
        value.type = kValueDouble;
        value.length = g.width;
        value.decimals = g.decimals;
        value.payload.number = g.number;
        break;
      default:
        value.type = kValueMemoText;
        value.length = static_cast<std::uint16_t>(copy.size());
        value.payload.pointer = copy.data();
    }
    return m().dbfPutValue(wa, field, &value);
  }
  VALUE get(WORKAREA* wa, std::uint16_t field, std::uint16_t type) {
    VALUE value{};
    value.type = type;
    EXPECT_EQ(m().dbfGetValue(wa, field, &value), 1);
    return value;
  }
  // The field holds `g`: its bytes, its type answer and its value.
  void expectHolds(WORKAREA* wa, std::uint16_t field, const Given& g) {
    std::string bytes = stored(wa, field);
    std::size_t n = bytes.size();
    std::string run = g.run();
    EXPECT_EQ(tagIn(bytes), g.tag);
    if (run.size() <= n - 2) {
      EXPECT_EQ(bytes.substr(0, n - 2), run + std::string(n - 2 - run.size(), '\0')) << "kept whole, zero-padded";
    } else {
      EXPECT_EQ(bytes.substr(0, n - 6), run.substr(0, n - 6)) << "the field part";
      std::uint32_t block = 0;
      std::memcpy(&block, bytes.data() + n - 6, 4);
      EXPECT_GE(block, 8u) << "a block past the memo file's header";
    }
    VALUE type = get(wa, field, kValueAskType);
    switch (g.tag) {
      case kTagDate:
        EXPECT_EQ(+type.type, kValueDayNumber);
        EXPECT_EQ(get(wa, field, kValueDayNumber).payload.integer, g.integer);
        break;
      case kTagInteger:
        EXPECT_EQ(+type.type, kValueNumericField);
        EXPECT_EQ(+type.length, 11);
        EXPECT_EQ(get(wa, field, kValueInt32).payload.integer, g.integer);
        break;
      case kTagLogical:
        EXPECT_EQ(+type.type, kValueLogical);
        EXPECT_EQ(get(wa, field, kValueLogical).payload.integer, g.integer);
        break;
      case kTagNumber:
        EXPECT_EQ(+type.type, kValueNumericField);
        EXPECT_EQ(+type.length, g.width);
        EXPECT_EQ(+type.decimals, g.decimals);
        EXPECT_EQ(get(wa, field, kValueDouble).payload.number, g.number);
        break;
      default: {
        EXPECT_EQ(+type.type, kValueText);
        EXPECT_EQ(+type.length, g.text.size());
        VALUE text = get(wa, field, kValueMemoText);
        ASSERT_NE(text.payload.pointer, nullptr);
        EXPECT_EQ(std::string(static_cast<const char*>(text.payload.pointer), text.memoLength), g.text);
      }
    }
  }
};

// Texts of 0, L, L + 1, n - 2, n - 1 and many bytes (L = n - 6) and every
// other kind, each written over each, in fields from the shortest tagged
// one up; every record read again after the table was reopened.
TEST_F(VariableLayoutTest, EveryKindAndTextLengthRoundTrips) {
  const std::vector<int> lengths = {6, 7, 11, 12, 16};
  WORKAREA* wa = openTagged(lengths);
  ASSERT_NE(wa, nullptr) << ::testing::PrintToString(errorCodes());
  auto valuesFor = [](int n) {
    std::vector<Given> values;
    const std::size_t L = static_cast<std::size_t>(n - 6);
    const std::pair<const char*, std::size_t> texts[] = {
        {"empty text", 0}, {"text of L", L}, {"text of L + 1", L + 1}, {"text of n - 2", n - 2u},
        {"text of n - 1", n - 1u}, {"text over blocks", 150}};
    char letter = 'a';
    for (const auto& [name, size] : texts) {
      values.push_back({name, static_cast<std::uint16_t>(size), textOf(size, letter)});
      letter = static_cast<char>(letter + 3);
    }
    values.push_back({"date", kTagDate, "", kLeapDay});
    values.push_back({"integer", kTagInteger, "", -123456789});
    values.push_back({"true", kTagLogical, "", 1});
    values.push_back({"false", kTagLogical, "", 0});
    values.push_back({"number", kTagNumber, "", 0, -12.5, 12, 1});
    return values;
  };
  struct Written {
    std::uint32_t record;
    std::uint16_t field;
    Given value;
  };
  std::vector<Written> written;
  std::uint32_t record = 0;
  for (std::uint16_t field = 1; field <= lengths.size(); ++field) {
    const std::vector<Given> values = valuesFor(lengths[field - 1]);
    for (const Given& first : values) {
      for (const Given& second : values) {
        SCOPED_TRACE("V " + std::to_string(lengths[field - 1]) + ": " + first.name + ", then " + second.name);
        ASSERT_EQ(m().dbfAppend(wa, 0), 1);
        ++record;
        ASSERT_EQ(put(wa, field, first), 1) << ::testing::PrintToString(takeErrorCodes());
        expectHolds(wa, field, first);
        ASSERT_EQ(put(wa, field, second), 1) << ::testing::PrintToString(takeErrorCodes());
        expectHolds(wa, field, second);
        written.push_back({record, field, second});
      }
    }
  }
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
  ASSERT_TRUE(closeTable(wa));
  wa = openTable("TAGGED");
  ASSERT_NE(wa, nullptr);
  for (const Written& w : written) {
    SCOPED_TRACE("record " + std::to_string(w.record) + ": " + w.value.name);
    ASSERT_EQ(m().dbfGo(wa, w.record), 1);
    expectHolds(wa, w.field, w.value);
  }
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

// New records held blanks, which another implementation refuses to read.
TEST_F(VariableLayoutTest, NewRecordsHoldZerosInBinaryFieldsAndBlanksElsewhere) {
  DbfBuilder table;
  table.version(0xF5).field("NAME", 'C', 4).field("VD", 'V', 3).field("VI", 'V', 4).field("ODD", 'V', 5)
      .field("VT", 'V', 9);
  table.write(path("NEW.DBF"));
  MemoBuilder().write(path("NEW.FPT"));
  WORKAREA* wa = openTable("NEW");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfAppend(wa, 0), 1);
  std::string bytes = recordBytes(wa);
  EXPECT_EQ(bytes, std::string(5, ' ') + std::string(7, '\0') + std::string(5, ' ') + std::string(9, '\0'))
      << "a V 5 holds text and takes blanks";
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  EXPECT_EQ(recordBytes(wa), bytes) << "as written to the file";
}

// Blanks (new records of older writers) and zeros both read as the empty
// value; four blanks in a V 4 read as 0.
TEST_F(VariableLayoutTest, BlanksAndZerosReadAsTheEmptyValue) {
  DbfBuilder table;
  table.version(0xF5).field("VD", 'V', 3).field("VI", 'V', 4).field("VT", 'V', 16);
  table.record({"", "", ""});
  table.record({std::string(3, '\0'), std::string(4, '\0'), std::string(16, '\0')});
  table.write(path("EMPTY.DBF"));
  MemoBuilder().write(path("EMPTY.FPT"));
  WORKAREA* wa = openTable("EMPTY");
  ASSERT_NE(wa, nullptr);
  for (std::uint32_t record : {1u, 2u}) {
    SCOPED_TRACE(record);
    ASSERT_EQ(m().dbfGo(wa, record), 1);
    VALUE date{};
    date.type = kValueDayNumber;
    date.payload.integer = 77;
    EXPECT_EQ(m().dbfGetValue(wa, 1, &date), 1);
    EXPECT_EQ(date.payload.integer, 77) << "the empty date leaves the caller's value";
    EXPECT_EQ(get(wa, 2, kValueInt32).payload.integer, 0);
    VALUE type = get(wa, 3, kValueAskType);
    EXPECT_EQ(+type.type, kValueText);
    EXPECT_EQ(+type.length, 0);
    VALUE text = get(wa, 3, kValueMemoText);
    ASSERT_NE(text.payload.pointer, nullptr);
    EXPECT_EQ(text.memoLength, 0u);
  }
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

// A tag no writer gives, or a block number that cannot hold the rest of a
// value, is a memo read error with the empty value, never other bytes.
TEST_F(VariableLayoutTest, DamagedTagsAndBlocksReadAsAnErrorAndTheEmptyValue) {
  MemoBuilder memo;
  std::uint32_t other = memo.text("another value's bytes");   // a value the damaged fields must not show
  auto field = [](const std::string& start, std::uint32_t block, std::uint16_t tag) {
    std::string bytes = start;
    bytes.resize(10, '\0');
    bytes.append(reinterpret_cast<const char*>(&block), 4);
    bytes.append(reinterpret_cast<const char*>(&tag), 2);
    return bytes;
  };
  const struct {
    const char* name;
    std::string stored;
  } cases[] = {
      {"tag beyond the kinds", field("abc", 0, 64005)},
      {"tag 65535", field("abc", 0, 65535)},
      {"tag between the kinds and the end", field("abc", 0, 64100)},
      {"split text without a block", field("0123456789", 0, 40)},
      {"block inside the file header", field("0123456789", 2, 40)},
      {"block beyond the file", field("0123456789", 5000, 40)},
      {"rest running past the end", field("0123456789", other, 2000)},
  };
  DbfBuilder table;
  table.version(0xF5).field("VT", 'V', 16);
  for (const auto& c : cases) table.record({c.stored});
  table.write(path("DAMAGED.DBF"));
  memo.write(path("DAMAGED.FPT"));
  WORKAREA* wa = openTable("DAMAGED");
  ASSERT_NE(wa, nullptr);
  std::uint32_t record = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(m().dbfGo(wa, ++record), 1);
    char buffer[64];
    std::strcpy(buffer, "untouched");
    VALUE text{};
    text.type = kValueText;
    text.payload.pointer = buffer;
    EXPECT_EQ(m().dbfGetValue(wa, 1, &text), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kMemoRead});
    VALUE memoText{};
    memoText.type = kValueMemoText;
    EXPECT_EQ(m().dbfGetValue(wa, 1, &memoText), 0);
    if (memoText.payload.pointer != nullptr) {
      EXPECT_EQ(memoText.memoLength, 0u);
    }
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kMemoRead});
    EXPECT_EQ(put(wa, 1, Given{"text", 3, "new"}), 1) << "a damaged field can be written over";
    expectHolds(wa, 1, Given{"text", 3, "new"});
    EXPECT_TRUE(takeErrorCodes().empty());
  }
}

}  // namespace
}  // namespace qf::test

namespace qf::test {
namespace {

// An append that keeps the current values gives the new record no part of a
// value that goes on in the memo file: two records sharing blocks would
// change each other. Values kept whole in the field are copied.
TEST_F(VariableLayoutTest, AnAppendKeepingValuesSharesNoMemoBlocks) {
  WORKAREA* wa = openTagged({16, 12});
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfAppend(wa, 0), 1);
  Given longText{"long", 40, std::string(40, 'L')};
  Given shortText{"short", 5, "short"};
  ASSERT_EQ(put(wa, 1, longText), 1);
  ASSERT_EQ(put(wa, 2, shortText), 1);
  ASSERT_EQ(m().dbfAppend(wa, 1), 1);
  EXPECT_EQ(stored(wa, 1), std::string(16, '\0')) << "the split value starts the new record empty";
  expectHolds(wa, 2, shortText);
  ASSERT_EQ(put(wa, 1, Given{"other", 40, std::string(40, 'o')}), 1);
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  expectHolds(wa, 1, longText);
  EXPECT_TRUE(takeErrorCodes().empty());
}

}  // namespace
}  // namespace qf::test
