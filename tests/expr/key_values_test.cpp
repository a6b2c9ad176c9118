// Index key values: sortable numbers, seek values as keys, the current
// record's key, FOR conditions and key evaluation over record buffers.
#include <cmath>
#include <cstring>
#include <optional>

#include "expr/buffer_key.h"
#include "expr/expression_fixture.h"
#include "expr/key_values.h"
#include "values/value_conversions.h"

namespace qf::test {
namespace {

using expr::KeyToNumber;
using expr::NumberToKey;
using expr::OrderKeyDescription;

// Index keys must sort correctly when compared byte by byte, and these tests check every route
// that produces them. Numbers, dates and integers all end as the same eight-byte form, so keyOf
// supplies the expected bytes throughout. Seek values are converted directly, while record keys
// come from compiled expressions, evaluated either on the current record or straight from the
// record buffer. KeyValuesTest owns the compiled blocks until TearDown.
std::vector<std::uint8_t> keyOf(double value) {
  std::vector<std::uint8_t> key(8);
  NumberToKey(key.data(), value);
  return key;
}

TEST(KeyValues, NumbersHaveSortableKeys) {
  using Bytes = std::vector<std::uint8_t>;
  // The key is the double with its high byte first. A positive number gets its sign bit set, so 3F
  // F0 becomes BF F0; a negative one has all bits inverted, so BF F0 00... becomes 40 0F FF...,
  // which puts larger magnitudes lower. Negative zero must share the key of zero, or a seek for
  // one would miss the other.
  EXPECT_EQ(keyOf(0.0), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(keyOf(-0.0), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(keyOf(1.0), (Bytes{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(keyOf(-1.0), (Bytes{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  const double ordered[] = {-1e300, -2, -1, -0.5, -1e-300, 0, 1e-300, 0.5, 1, 2, 1e100, 1e300};
  // Comparing neighbours is enough, as byte order is transitive. The list crosses from negative to
  // positive and covers very large and very small magnitudes.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(std::memcmp(keyOf(ordered[i]).data(), keyOf(ordered[i + 1]).data(), 8), 0)
        << ordered[i] << " < " << ordered[i + 1];
  }
  for (double value : ordered) EXPECT_EQ(KeyToNumber(keyOf(value).data()), value);
  EXPECT_EQ(KeyToNumber(keyOf(-123.456).data()), -123.456);
  // The sign needs its own check because -0.0 == 0.0 would pass an equality test.
  EXPECT_FALSE(std::signbit(KeyToNumber(keyOf(-0.0).data())));
}

TEST(KeyValues, SeekValuesBecomeKeysOfTheOrdersType) {
  std::uint8_t key[16] = {};
  // The returned value is the key's length in bytes. A character seek may be shorter than the
  // order's key and is not padded, which keeps partial seeks possible.
  OrderKeyDescription character{expr::kKeyCharacter, 5};
  EXPECT_EQ(expr::ValueToKey(key, "Smithson", 5, character, false), 5) << "cut to the key length";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 5), "Smith");
  EXPECT_EQ(expr::ValueToKey(key, "Sm", 5, character, false), 2) << "a partial key keeps its length";

  OrderKeyDescription logical{expr::kKeyLogical, 1};
  // The first letter decides, in either case for T; an empty text counts as false.
  const std::pair<const char*, char> logicalTexts[] = {{"y", 'T'}, {"T", 'T'}, {"true", 'T'}, {"n", 'F'}, {"", 'F'}};
  for (const auto& [text, expected] : logicalTexts) {
    EXPECT_EQ(expr::ValueToKey(key, text, 0, logical, false), 1);
    EXPECT_EQ(key[0], expected) << text;
  }
  // With the last argument true the value is binary, not text: an int16 for logical and integer
  // keys, a double for number keys.
  const std::int16_t yes = 1, no = 0;
  expr::ValueToKey(key, &yes, 0, logical, true);
  EXPECT_EQ(key[0], 'T');
  expr::ValueToKey(key, &no, 0, logical, true);
  EXPECT_EQ(key[0], 'F');

  OrderKeyDescription number{expr::kKeyNumber, 8};
  EXPECT_EQ(expr::ValueToKey(key, "12.5", 0, number, false), 8);
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 8), keyOf(12.5));
  const double binary = -7.25;
  expr::ValueToKey(key, &binary, 0, number, true);
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 8), keyOf(-7.25));

  OrderKeyDescription integer{expr::kKeyInteger, 8};
  const std::int16_t small = -3;
  EXPECT_EQ(expr::ValueToKey(key, &small, 0, integer, true), 8);
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 8), keyOf(-3));

  // A date's key is its day number in the sortable number form. Blank dates become 0 and so sort
  // before every real date with a positive day number.
  OrderKeyDescription date{expr::kKeyDate, 8};
  EXPECT_EQ(expr::ValueToKey(key, "20240115", 0, date, false), 8);
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 8), keyOf(values::dayNumberFromDate(2024, 1, 15)));
  expr::ValueToKey(key, "        ", 0, date, false);
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 8), keyOf(0)) << "blank date";

  // A key type the conversion does not know gives length 0.
  OrderKeyDescription other{7, 8};
  EXPECT_EQ(expr::ValueToKey(key, "x", 8, other, false), 0);
}

// Host services that count the calls the driver makes for fields.
const HostServiceTable* gRealHost = nullptr;
// Shared by the five wrappers below, which add one and then forward to gRealHost; that pointer
// must be set before any of them is called.
int gFieldCalls = 0;
std::uint8_t* QF_CALL countedFieldBytes(const char* name) { return ++gFieldCalls, gRealHost->fieldBytes(name); }
const char* QF_CALL countedFieldName(std::uint16_t number) { return ++gFieldCalls, gRealHost->fieldName(number); }
std::uint16_t QF_CALL countedFieldLength(const char* name) { return ++gFieldCalls, gRealHost->fieldLength(name); }
std::int32_t QF_CALL countedLogical(const char* name) { return ++gFieldCalls, gRealHost->logicalFieldTrue(name); }
std::int32_t QF_CALL countedMode(std::int32_t mode) { return ++gFieldCalls, gRealHost->setHostMode(mode); }

// Hands the driver other services for a scope, through its own entry point.
class ServicesHandedOver {
 public:
  explicit ServicesHandedOver(HostServiceTable* services) { engine().driver().entryPoints().loadFuncTable(services); }
  // Handing back in the destructor also covers a failing ASSERT, which returns from the middle of
  // the test.
  ~ServicesHandedOver() { engine().driver().entryPoints().loadFuncTable(&engine().services()); }
  ServicesHandedOver(const ServicesHandedOver&) = delete;
  ServicesHandedOver& operator=(const ServicesHandedOver&) = delete;
};

class KeyValuesTest : public ExpressionInternalsTest {
 protected:
  // Returns the block's address, which must be saved at once because later results reuse
  // staff_->resultValue. The check is an EXPECT since ASSERT cannot be used in a function that
  // returns a value.
  std::uint8_t* compiled(const char* text) {
    EXPECT_TRUE(m().dbfCompile(staff_, text)) << text;
    blocks_.push_back(staff_->resultValue->payload.pointer);
    return static_cast<std::uint8_t*>(blocks_.back());
  }
  // The fixture owns the blocks, so tests must not release them; they go before the base class
  // tears down.
  void TearDown() override {
    for (void* block : blocks_) host::releaseBlock(block);
    ExpressionInternalsTest::TearDown();
  }
  std::vector<void*> blocks_;
};

TEST_F(KeyValuesTest, BufferKeysComeFromTheRecordBufferWithoutTheHost) {
  std::uint8_t* nameAndDate = compiled("UPPER(NAME)+DTOS(HIRED)");
  std::uint8_t* salary = compiled("PRICE");
  std::uint8_t* hired = compiled("HIRED");

  // A copy of the real table with only the field services and the mode switch replaced; everything
  // else still reaches the engine. The expressions are compiled beforehand and the counter is
  // zeroed afterwards, so only evaluation is counted.
  HostServiceTable counting = engine().services();
  gRealHost = &engine().services();
  counting.fieldBytes = countedFieldBytes;
  counting.fieldName = countedFieldName;
  counting.fieldLength = countedFieldLength;
  counting.logicalFieldTrue = countedLogical;
  counting.setHostMode = countedMode;
  std::optional<ServicesHandedOver> handedOver(&counting);
  gFieldCalls = 0;

  // Order creation fills the buffer record by record.
  DbfArea& area = *staff_->dbfArea;
  std::uint8_t* result = expr::EvaluateBufferKeyValue(nameAndDate, staff_);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(result), context().resultLength), "SMITH     20240115");
  // Byte 0 is the deletion flag, so NAME starts at 1. HIRED starts at 22, after 10 bytes of NAME,
  // 7 of PRICE and 4 of QTY. Writing to the buffer directly shows that the second key is read
  // afresh.
  std::memcpy(area.recordBuffer + 1, "ada       ", 10);
  std::memcpy(area.recordBuffer + 22, "19990102", 8);
  result = expr::EvaluateBufferKeyValue(nameAndDate, staff_);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(result), context().resultLength), "ADA       19990102");

  result = expr::EvaluateBufferKeyValue(salary, staff_);
  ASSERT_NE(result, nullptr);
  double number = 0;
  // The result is a byte pointer, so the double is copied out instead of being read through a
  // cast.
  std::memcpy(&number, result, sizeof number);
  EXPECT_EQ(+context().resultType, 'N');
  EXPECT_EQ(number, 12.5);

  std::memcpy(area.recordBuffer + 22, "        ", 8);
  result = expr::EvaluateBufferKeyValue(hired, staff_);
  ASSERT_NE(result, nullptr);
  std::memcpy(&number, result, sizeof number);
  EXPECT_EQ(+context().resultType, 'd');
  EXPECT_EQ(number, 0.0) << "a blank date";

  EXPECT_EQ(gFieldCalls, 0);
  // The engine's own services must be back before dbfGoCold runs, and before counting goes out of
  // scope.
  handedOver.reset();
  m().dbfGoCold(staff_);
}

TEST_F(KeyValuesTest, CurrentRecordKeysFollowTheKeyType) {
  const struct {
    const char* expression;
    std::uint16_t type;
    // The expected bytes also give the order's key length, so both always agree.
    std::vector<std::uint8_t> key;
  } cases[] = {
      {"PRICE", expr::kKeyNumber, keyOf(12.5)},
      {"HIRED", expr::kKeyDate, keyOf(values::dayNumberFromDate(2024, 1, 15))},
      {"QTY", expr::kKeyInteger, keyOf(3)},
      {"ACTIVE", expr::kKeyLogical, {'T'}},
      {"QTY > 5", expr::kKeyLogical, {'F'}},
      {"LEFT(NAME, 3)", expr::kKeyCharacter, {'S', 'm', 'i'}},
  };
  for (const auto& c : cases) {
    OrderKeyDescription order{c.type, static_cast<std::uint16_t>(c.key.size()), compiled(c.expression)};
    std::uint8_t* key = expr::CurrentRecordKey(context(), order);
    ASSERT_NE(key, nullptr) << c.expression;
    EXPECT_EQ(std::vector<std::uint8_t>(key, key + c.key.size()), c.key) << c.expression;
  }
  // A failed evaluation gives a null pointer, which callers must tell apart from a key.
  OrderKeyDescription failing{expr::kKeyCharacter, 3, compiled("SPACE(-1)")};
  EXPECT_EQ(expr::CurrentRecordKey(context(), failing), nullptr);
  EXPECT_EQ(expr::CurrentRecordKey(staff_), nullptr) << "no controlling order yet";
}

TEST_F(KeyValuesTest, OrderConditions) {
  // Without a condition every record belongs to the order, and the answer is 1.
  OrderKeyDescription everyRecord{expr::kKeyCharacter, 10, compiled("NAME")};
  OrderKeyDescription someRecords{expr::kKeyCharacter, 10, compiled("NAME"), compiled("QTY > 1")};
  OrderKeyDescription notEqual{expr::kKeyCharacter, 10, compiled("NAME"), compiled("QTY # 5")};
  EXPECT_EQ(expr::OrderConditionHolds(context(), everyRecord), 1);
  EXPECT_EQ(expr::OrderConditionHolds(context(), someRecords), 1);
  // True is any nonzero value, so callers must compare with 0 and not with 1.
  EXPECT_NE(expr::OrderConditionHolds(context(), notEqual), 0) << "a comparison's -1 counts as true";
  // The same condition fails on record 2, which shows that it is evaluated again for the current
  // record.
  ASSERT_EQ(m().dbfGo(staff_, 2), 1);
  EXPECT_EQ(expr::OrderConditionHolds(context(), someRecords), 0);
}

}  // namespace
}  // namespace qf::test
