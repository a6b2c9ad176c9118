// Binary variable fields as expression operands: a date, number, integer or
// logical held in a "V" field behaves as a field of that type; a tagged field
// holding another kind than the one compiled is an error, never a blank.
#include <cstring>

#include "res/messages.h"
#include "support/driver_fixture.h"

namespace qf::test {
namespace {

enum Field : std::uint16_t { kDate = 1, kInteger, kTagged };

class VariableOperandTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    wa_ = newArea();
    std::string name = path("KINDS.DBF");
    char alias[] = "KINDS";
    DBOPENINFO info{wa_->areaNumber, name.c_str(), alias, 0, 0};
    DBFIELDINFO fields[] = {{"VD", kValueDayNumber, 0, 3, 0}, {"VI", 0, 'I', 0, 0}, {"VT", 0, 'V', 10, 0}};
    ASSERT_EQ(m().dbfNew(wa_, &info), 1);
    ASSERT_EQ(m().dbfSetFieldExtent(wa_, 3), 1);
    for (DBFIELDINFO& field : fields) ASSERT_EQ(m().dbfAddField(wa_, &field), 0);
    ASSERT_EQ(m().dbfCreate(wa_), 1) << ::testing::PrintToString(errorCodes());
  }
  void put(std::uint16_t field, std::uint16_t type, std::int32_t integer) {
    VALUE value{};
    value.type = type;
    value.payload.integer = integer;
    ASSERT_EQ(m().dbfPutValue(wa_, field, &value), 1) << ::testing::PrintToString(errorCodes());
  }
  void putNumber(double number, std::uint16_t width, std::uint16_t decimals) {
    VALUE value{};
    value.type = kValueDouble;
    value.length = width;
    value.decimals = decimals;
    value.payload.number = number;
    ASSERT_EQ(m().dbfPutValue(wa_, kTagged, &value), 1);
  }
  void putText(std::string text) {
    VALUE value{};
    value.type = kValueMemoText;
    value.length = static_cast<std::uint16_t>(text.size());
    value.payload.pointer = text.data();
    ASSERT_EQ(m().dbfPutValue(wa_, kTagged, &value), 1);
  }
  // A record with the date 2024-02-29, the integer 7 and `fill` for VT.
  template <typename Fill>
  void appendRecord(Fill fill) {
    ASSERT_EQ(m().dbfAppend(wa_, 0), 1);
    put(kDate, kValueDayNumber, 2460370);
    put(kInteger, kValueInt32, 7);
    fill();
  }

  VALUE compiled_{};
  // Compiles on the current record; false after a report.
  bool compile(const char* expression) {
    if (!m().dbfCompile(wa_, expression)) return false;
    compiled_ = *wa_->resultValue;
    return true;
  }
  // The compiled expression's value on the current record as text.
  std::string evaluate() {
    if (!m().dbfEvalBlock(wa_, &compiled_)) return "failed " + ::testing::PrintToString(takeErrorCodes());
    const VALUE value = *wa_->resultValue;
    if (value.type == kValueText) return std::string(static_cast<const char*>(value.payload.pointer), value.length);
    if (value.type == kValueLogical) return *static_cast<const std::int32_t*>(value.payload.pointer) ? ".T." : ".F.";
    if (value.type == kValueDouble) {
      double number;
      std::memcpy(&number, value.payload.pointer, sizeof number);
      char text[64];
      std::snprintf(text, sizeof text, "%g", number);
      return text;
    }
    return "type " + std::to_string(value.type);
  }
  void release() { host::releaseBlock(compiled_.payload.pointer); }
  std::string value(const char* expression) {
    if (!compile(expression)) return "compile failed " + ::testing::PrintToString(takeErrorCodes());
    std::string result = evaluate();
    release();
    return result;
  }

  WORKAREA* wa_ = nullptr;
};

// DTOS, DTOC and YEAR of a compact date gave blanks and 0 without an error.
TEST_F(VariableOperandTest, ValuesBehaveAsFieldsOfTheirType) {
  appendRecord([&] { putNumber(-12.5, 12, 1); });       // 1
  appendRecord([&] { put(kTagged, kValueInt32, 123456789); });   // 2
  appendRecord([&] { put(kTagged, kValueLogical, 1); });         // 3
  appendRecord([&] { put(kTagged, kValueDayNumber, 2451545); }); // 4: 2000-01-01
  appendRecord([&] { putText("text of fifteen"); });             // 5: split into the memo file
  const struct {
    std::uint32_t record;
    const char* expression;
    const char* expected;
  } cases[] = {
      {1, "DTOS(VD)", "20240229"},
      {1, "DTOC(VD)", "02/29/24"},
      {1, "YEAR(VD)", "2024"},
      {1, "MONTH(VD + 1)", "3"},
      {1, "VD + 1 > VD .AND. DAY(VD) = 29", ".T."},
      {1, "VI * 6", "42"},
      {1, "STR(VI, 3)", "  7"},
      {1, "VT * 2", "-25"},
      {1, "VT < 0 .AND. VI > 0", ".T."},
      {2, "VT + 1", "1.23457e+08"},
      {3, "VT", ".T."},
      {3, "IIF(VT, 'yes', 'no')", "yes"},
      {3, ".NOT. VT", ".F."},
      {4, "DTOS(VT)", "20000101"},
      {4, "YEAR(VT)", "2000"},
      {5, "VT + '!'", "text of fifteen!"},
      {5, "LEN(VT)", "15"},
      {5, "SUBSTR(VT, 9, 7)", "fifteen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    ASSERT_EQ(m().dbfGo(wa_, c.record), 1);
    EXPECT_EQ(value(c.expression), c.expected);
  }
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

// The kind of a tagged field is taken from the record current at compile
// time; a record holding another kind fails the evaluation with 6700, and an
// empty field is the empty value of the compiled kind.
TEST_F(VariableOperandTest, ATaggedFieldOfAnotherKindIsAnError) {
  appendRecord([&] { putNumber(2.5, 10, 1); });   // 1
  appendRecord([&] { putText("words"); });         // 2
  appendRecord([&] { put(kTagged, kValueLogical, 1); });   // 3
  appendRecord([] {});                             // 4: VT empty

  ASSERT_EQ(m().dbfGo(wa_, 1), 1);
  ASSERT_TRUE(compile("VT * 2"));
  EXPECT_EQ(evaluate(), "5");
  for (std::uint32_t record : {2u, 3u}) {
    ASSERT_EQ(m().dbfGo(wa_, record), 1);
    EXPECT_EQ(evaluate(), "failed " + ::testing::PrintToString(std::vector<std::uint16_t>{kExprType})) << record;
  }
  ASSERT_EQ(m().dbfGo(wa_, 4), 1);
  EXPECT_EQ(evaluate(), "0");
  release();

  ASSERT_EQ(m().dbfGo(wa_, 2), 1);
  EXPECT_EQ(value("VT * 2"), "compile failed " + ::testing::PrintToString(std::vector<std::uint16_t>{kExprParameterTypes}))
      << "a text cannot be multiplied";
  ASSERT_TRUE(compile("VT + '.'"));
  ASSERT_EQ(m().dbfGo(wa_, 1), 1);
  EXPECT_EQ(evaluate(), "failed " + ::testing::PrintToString(std::vector<std::uint16_t>{kExprType}));
  ASSERT_EQ(m().dbfGo(wa_, 4), 1);
  EXPECT_EQ(evaluate(), ".");
  release();
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

}  // namespace
}  // namespace qf::test
