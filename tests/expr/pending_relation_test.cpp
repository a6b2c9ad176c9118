// A pending relation is settled before its area is used: by a method whose
// prologue has the R step, and by an expression reading a field of the area
// from another one. Settling writes the area's changed record first, which
// is what these tests see on disk.
#include <string>

#include "expr/expression_fixture.h"
#include "frame/records.h"

namespace qf::test {
namespace {

class PendingRelationTest : public ExpressionTest {
 protected:
  void SetUp() override {
    ExpressionTest::SetUp();
    other_.field("CODE", 'C', 6).record({"AAAAAA"});
    other_.write(path("OTHER.DBF"));
    wa_ = openTable("other", "OTHER", /*shared=*/true);  // so that the file can be read beside it
    ASSERT_NE(wa_, nullptr);
    ASSERT_EQ(m().dbfGo(wa_, 1), 1);
    std::string code = "BBBBBB";
    VALUE value{};
    value.type = kValueText;
    value.length = static_cast<std::uint16_t>(code.size());
    value.payload.pointer = code.data();
    ASSERT_EQ(m().dbfPutValue(wa_, 1, &value), 1);
    ASSERT_EQ(codeOnDisk(), "AAAAAA") << "the changed record is still to be written";
    // A character relation into an area without an order: settling it
    // leaves the area on its record.
    task().select(staff_->areaNumber);
    ASSERT_EQ(m().dbfCompile(staff_, "NAME"), 1);
    compiled_.payload.pointer = staff_->resultValue->payload.pointer;
    relation_ = Relation{&compiled_, &text_, staff_, wa_, nullptr};
    wa_->pendingRelation = &relation_;
  }
  void TearDown() override {
    if (wa_ != nullptr) wa_->pendingRelation = nullptr;
    host::releaseBlock(compiled_.payload.pointer);
    ExpressionTest::TearDown();
  }

  std::string codeOnDisk() const {
    std::vector<std::uint8_t> bytes = readFileBytes(path("OTHER.DBF"));
    std::size_t at = other_.headerLength() + 1u;
    if (bytes.size() < at + 6) return "";
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + 6));
  }

  // By value: the area record is packed.
  Relation* pending() const { return wa_->pendingRelation; }

  DbfBuilder other_;
  WORKAREA* wa_ = nullptr;
  VALUE compiled_{};
  VALUE text_{};
  Relation relation_{};
};

TEST_F(PendingRelationTest, AMethodWithTheRelationStepSettlesItFirst) {
  std::int32_t atTop = -1;
  ASSERT_EQ(m().dbfBof(wa_, &atTop), 1);
  EXPECT_EQ(codeOnDisk(), "BBBBBB");
  EXPECT_EQ(pending(), nullptr) << "settled";
  EXPECT_EQ(recno(wa_), 1) << "a character value names no record";
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
}

TEST_F(PendingRelationTest, AnExpressionReadingTheAreaFromAnotherSettlesItFirst) {
  task().select(staff_->areaNumber);
  Evaluated code = evaluate("OTHER->CODE");
  ASSERT_TRUE(code.ok);
  EXPECT_EQ(code.text, "BBBBBB");
  EXPECT_EQ(codeOnDisk(), "BBBBBB");
  EXPECT_EQ(pending(), nullptr);
}

TEST_F(PendingRelationTest, AMethodWithoutTheStepLeavesItPending) {
  std::uint16_t count = 0;
  ASSERT_EQ(m().dbfFieldCount(wa_, &count), 1);  // its prologue is V alone
  EXPECT_EQ(codeOnDisk(), "AAAAAA");
}

}  // namespace
}  // namespace qf::test
