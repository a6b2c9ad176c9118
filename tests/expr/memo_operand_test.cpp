// Memo and variable fields as expression operands: their contents, not the
// block numbers stored in the record.
#include <cstring>

#include "support/driver_fixture.h"

namespace qf::test {
namespace {

// Creates a table with a memo field and a variable field, stores text in them and checks that
// expressions see that text. put writes one field of the current record, and text compiles,
// evaluates and releases one expression. Failures come back as text with the error codes, so they
// show up in the comparison.
class MemoOperandTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    wa_ = newArea();
    std::string name = path("NOTES.DBF");
    char alias[] = "NOTES";
    DBOPENINFO info{wa_->areaNumber, name.c_str(), alias, 0, 0};
    DBFIELDINFO fields[] = {{"BIO", kValueMemoText, 0, 10, 0}, {"TAG", 0, 'V', 10, 0}};
    ASSERT_EQ(m().dbfNew(wa_, &info), 1);
    ASSERT_EQ(m().dbfSetFieldExtent(wa_, 2), 1);
    // Unlike the calls around it, dbfAddField reports success with 0.
    for (DBFIELDINFO& field : fields) ASSERT_EQ(m().dbfAddField(wa_, &field), 0);
    ASSERT_EQ(m().dbfCreate(wa_), 1) << ::testing::PrintToString(errorCodes());
  }
  // The text is taken by value to give the payload a writable buffer that lives through the call.
  // Its length must fit in 16 bits.
  void put(std::uint16_t field, std::uint16_t type, std::string text) {
    VALUE value{};
    value.type = type;
    value.length = static_cast<std::uint16_t>(text.size());
    value.payload.pointer = text.data();
    ASSERT_EQ(m().dbfPutValue(wa_, field, &value), 1) << ::testing::PrintToString(errorCodes());
  }
  // The expression's value as text (character results) or its number.
  std::string text(const char* expression) {
    if (!m().dbfCompile(wa_, expression)) return "compile failed " + ::testing::PrintToString(takeErrorCodes());
    // Evaluation overwrites resultValue, so the block is copied first; the copy is also what gets
    // released at the end.
    VALUE block = *wa_->resultValue;
    std::string result;
    if (m().dbfEvalBlock(wa_, &block)) {
      const VALUE value = *wa_->resultValue;
      if (value.type == kValueText) result.assign(static_cast<const char*>(value.payload.pointer), value.length);
      else if (value.type == kValueDouble) {
        double number;
        std::memcpy(&number, value.payload.pointer, sizeof number);
        result = std::to_string(static_cast<long long>(number));
      } else if (value.type == kValueLogical) {
        result = *static_cast<const std::int32_t*>(value.payload.pointer) ? ".T." : ".F.";
      }
    } else {
      result = "evaluation failed " + ::testing::PrintToString(takeErrorCodes());
    }
    host::releaseBlock(block.payload.pointer);
    return result;
  }
  WORKAREA* wa_ = nullptr;
};

TEST_F(MemoOperandTest, MemoAndVariableFieldsGiveTheirContents) {
  ASSERT_EQ(m().dbfAppend(wa_, 0), 1);
  put(1, kValueMemoText, "Joined in May;\r\nleads the \x8D\x0Anight shift");
  put(2, kValueText, "night");
  struct Case {
    const char* expression;
    std::string expected;
  };
  // The byte pair 8D 0A, a soft line break, reads as one blank, while the ordinary CR LF stays.
  // The 39 stored bytes therefore give a length of 38.
  const Case cases[] = {
      {"BIO", "Joined in May;\r\nleads the  night shift"},
      {"LEN(BIO)", "38"},
      {"'night' $ BIO", ".T."},
      {"UPPER(LEFT(BIO, 6))", "JOINED"},
      {"TAG", "night"},
      {"TAG + '!'", "night!"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.expression), c.expected) << c.expression;

  // An empty memo reads as an empty text.
  ASSERT_EQ(m().dbfAppend(wa_, 0), 1);
  EXPECT_EQ(text("LEN(BIO)"), "0");
}

}  // namespace
}  // namespace qf::test
