// Relations that cannot be made, and the ways relations end: a text that does
// not compile, a value that does not fit the child's order, a loop, a stale
// pending relation, and closing a child or a parent while relations stand.
// Each leaves the relations that stood before in force, and nothing that
// points at an area no longer there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/engine.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// A field of a packed record, by value: gtest would bind a reference to it.
template <class T>
T read(T value) {
  return value;
}

using Outcome = host::RelationGraph::Outcome;

// A relation record as a host hands it to dbfSetRel, with its two values.
struct RelationRecord {
  // The record points into this same object: at compiled, which receives the block, and at text,
  // whose payload is the buffer of text_. The object must therefore outlive any use of the record.
  RelationRecord(const std::string& expression, WORKAREA* parent, WORKAREA* child)
      : text_(expression), record{&compiled, &text, parent, child, nullptr} {
    text.type = kValueText;
    text.payload.pointer = text_.data();
  }
  // A copied record would still point at the VALUEs of the object it was copied from.
  RelationRecord(const RelationRecord&) = delete;
  RelationRecord& operator=(const RelationRecord&) = delete;
  std::string text_;
  // Starts zeroed, so a test can see that a refused call left no block behind.
  VALUE compiled{};
  VALUE text{};
  Relation record;
};

// Every test starts with PARENT related to KIDS by CODE, then adds, refuses or ends relations
// around it. Matching rows stand at different record numbers in each table (parent 1, 2, 3 match
// KIDS 2, 3, 1), so a child that merely copied the parent's record number would show the wrong
// row.
class RelationRefusalsTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    DbfBuilder parents;
    parents.field("CODE", 'C', 4).field("REF", 'N', 4).field("OTHER", 'C', 4);
    parents.record({"AAAA", "3", "X1"}).record({"BBBB", "9", "X2"}).record({"CCCC", "1", "X3"});
    parents.write(path("PARENT.DBF"));
    DbfBuilder kids;
    kids.field("CODE", 'C', 4).field("WHAT", 'C', 6);
    kids.record({"CCCC", "c"}).record({"AAAA", "a"}).record({"BBBB", "b"});
    kids.write(path("KIDS.DBF"));
    DbfBuilder others;
    others.field("OTHER", 'C', 4).field("CODE", 'C', 4);
    others.record({"X3", "AAAA"}).record({"X1", "BBBB"}).record({"X2", "CCCC"});
    others.write(path("OTHERS.DBF"));
    parent_ = openTable("PARENT.DBF");
    kids_ = openTable("KIDS.DBF");
    others_ = openTable("OTHERS.DBF");
    // PLAIN gets no order, which makes a character key unusable for it and leaves positioning by
    // record number.
    DbfBuilder plain;
    plain.field("WHAT", 'C', 6).record({"one"}).record({"two"}).record({"three"});
    plain.write(path("PLAIN.DBF"));
    plain_ = openTable("PLAIN.DBF");
    ASSERT_TRUE(parent_ && kids_ && others_ && plain_);
    OrderCalls orders(m());
    ASSERT_EQ(orders.create(kids_, {.key = "CODE", .tag = "CODE"}), 1);
    ASSERT_EQ(orders.create(others_, {.key = "OTHER", .tag = "OTHER"}), 1);
    // With a CODE order on PARENT, a relation back into it by CODE has a fitting key, and the loop
    // is the only reason to refuse it. Focus 0 then returns PARENT to natural order.
    ASSERT_EQ(orders.create(parent_, {.key = "CODE", .tag = "CODE"}), 1);
    ASSERT_EQ(orders.focus(parent_, 0), 1);
    ASSERT_EQ(relate(parent_, kids_, "CODE"), Outcome::related);
    ASSERT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
  }

  Outcome relate(WORKAREA* parent, WORKAREA* child, const std::string& expression) {
    return task().relations().relate(parent->areaNumber, child->areaNumber, expression);
  }
  // The task's host methods, as against m(), the driver's own. Parent moves in these tests go
  // through here.
  const DriverMethodTable& h() { return task().hostMethods(); }

  // Text comes back padded to the field's width, so "b" in a six-character field reads as b and
  // five blanks. A failed call gives "?", which no test expects.
  std::string field(WORKAREA* wa, std::uint16_t number) {
    char text[32] = {};
    VALUE value{};
    value.type = kValueText;
    value.payload.pointer = text;
    if (!h().dbfGetValue(wa, number, &value)) return "?";
    return text;
  }
  // The relation from the parent to KIDS still positions KIDS.
  void expectKidsFollow() {
    // Two moves with different answers, so a child that stands still fails at least one of them.
    // The parent is left on record 1.
    ASSERT_EQ(h().dbfGo(parent_, 2), 1);
    EXPECT_EQ(field(kids_, 2), "b     ");
    ASSERT_EQ(h().dbfGo(parent_, 1), 1);
    EXPECT_EQ(field(kids_, 2), "a     ");
  }
  // Follows the chain of relations in which this area is the parent, not those leading into it.
  int relationCount(WORKAREA* wa) {
    int n = 0;
    for (const Relation* r = wa->parentRelations; r != nullptr; r = r->next) ++n;
    return n;
  }

  WORKAREA* parent_ = nullptr;
  WORKAREA* kids_ = nullptr;
  WORKAREA* others_ = nullptr;
  WORKAREA* plain_ = nullptr;
};

TEST_F(RelationRefusalsTest, ARefusedRelationLeavesThePreviousOnesInForce) {
  struct Case {
    const char* what;
    WORKAREA* child;
    const char* expression;
    Outcome outcome;
    std::vector<std::uint16_t> codes;
  };
  // A text that does not compile is refused with the compiler's reason, a value of the wrong type
  // is a mismatch with kExprType, and a loop is told by the outcome alone, with no code.
  const Case cases[] = {
      {"an unknown name", others_, "NOSUCH", Outcome::refused, {kExprParameter}},
      {"unbalanced parentheses", others_, "TRIM(OTHER", Outcome::refused,
       {kExprParentheses}},
      {"a number into a character order", others_, "REF", Outcome::typeMismatch, {kExprType}},
      {"a logical into a character order", others_, "REF > 2", Outcome::typeMismatch,
       {kExprType}},
      {"text into an area without an order", plain_, "CODE", Outcome::typeMismatch,
       {kExprType}},
      {"the parent itself", parent_, "CODE", Outcome::loop, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(relate(parent_, c.child, c.expression), c.outcome);
    std::vector<std::uint16_t> codes = takeErrorCodes();
    EXPECT_EQ(codes, c.codes);
    // The host's graph and the driver's chain are separate records of the same relations, so each
    // is checked for a trace of the refused one before the positioning itself is tried.
    EXPECT_EQ(task().relations().relations().size(), 1u);
    EXPECT_EQ(relationCount(parent_), 1);
    expectKidsFollow();
  }
}

TEST_F(RelationRefusalsTest, TheDriverRefusesATextThatDoesNotCompileWithItsReasonAnd6800) {
  RelationRecord relation("CODE +", parent_, others_);
  task().select(parent_->areaNumber);
  // Calls the driver directly, so the host's graph takes no part. Two codes are expected: the
  // reason for the failure first, then kExprEvaluation.
  EXPECT_EQ(m().dbfSetRel(parent_, &relation.record), 0);
  std::vector<std::uint16_t> codes = takeErrorCodes();
  // Must stop the test on a wrong size, since back() on an empty list is undefined.
  ASSERT_EQ(codes.size(), 2u) << ::testing::PrintToString(codes);
  EXPECT_EQ(codes.back(), kExprEvaluation);
  EXPECT_EQ(relation.compiled.payload.pointer, nullptr);
  EXPECT_EQ(relationCount(parent_), 1);
  expectKidsFollow();
}

TEST_F(RelationRefusalsTest, ALoopIsRefusedByTheHostAndByTheDriver) {
  // Makes the chain PARENT, KIDS, OTHERS. Relating OTHERS to PARENT would then close a ring of
  // three, and OTHERS to KIDS a ring of two.
  ASSERT_EQ(relate(kids_, others_, "CODE"), Outcome::related) << "OTHERS by its OTHER tag: no match, no harm";
  EXPECT_EQ(relate(others_, parent_, "CODE"), Outcome::loop);
  EXPECT_EQ(relate(others_, kids_, "CODE"), Outcome::loop);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
  // A host that does not keep a graph of its own gets the driver's refusal.
  RelationRecord back("CODE", others_, parent_);
  EXPECT_EQ(m().dbfSetRel(others_, &back.record), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kExprEvaluation});
  // An area related to itself is the shortest loop, and the driver answers it with the same single
  // code.
  RelationRecord self("CODE", kids_, kids_);
  EXPECT_EQ(m().dbfSetRel(kids_, &self.record), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kExprEvaluation});
  EXPECT_EQ(relationCount(others_), 0);
  expectKidsFollow();
}

TEST_F(RelationRefusalsTest, ANumberPositionsAChildWithoutAnOrderByRecordNumber) {
  // PLAIN has no order, so the value of REF is the record number: 3 shows the third row, while 9
  // lies beyond the three records and puts the child on the phantom record, 3 + 1 = 4, with blank
  // fields.
  ASSERT_EQ(relate(parent_, plain_, "REF"), Outcome::related);
  EXPECT_EQ(relationCount(parent_), 2);
  ASSERT_EQ(h().dbfGo(parent_, 1), 1);  // REF 3
  EXPECT_EQ(field(plain_, 1), "three ");
  EXPECT_EQ(recno(plain_), 3);
  ASSERT_EQ(h().dbfGo(parent_, 2), 1);  // REF 9: no such record
  EXPECT_EQ(recno(plain_), 4);
  EXPECT_TRUE(eof(plain_));
  EXPECT_EQ(field(plain_, 1), "      ");
  ASSERT_EQ(h().dbfGo(parent_, 3), 1);  // REF 1
  EXPECT_EQ(field(plain_, 1), "one   ");
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
}

TEST_F(RelationRefusalsTest, AStalePendingRelationIsDroppedWithoutAReport) {
  // Parks KIDS on a known record, so that a move caused by the bad pointer would show.
  ASSERT_EQ(h().dbfGo(kids_, 3), 1);
  // An address where no Relation lives. The driver has to find it stale without reading through
  // it, then clear the field and still answer the EOF question.
  kids_->pendingRelation = reinterpret_cast<Relation*>(static_cast<std::uintptr_t>(16));
  std::int32_t flag = -1;
  EXPECT_EQ(m().dbfEof(kids_, &flag), 1);
  EXPECT_EQ(read(kids_->pendingRelation), nullptr);
  EXPECT_EQ(recno(kids_), 3) << "not moved";
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
}

TEST_F(RelationRefusalsTest, TheChildCountsItsStartsAndTheParentNotifiesWhenInteractive) {
  // One relation leads into KIDS, so the count is 1; clearing the parent's relations must bring it
  // back to 0.
  EXPECT_EQ(read(kids_->childStartNesting), 1);
  parent_->interactive = 1;
  // Taken beforehand because the test is about the difference: one parent move with one child adds
  // one note.
  int notes = task().childSyncNotes;
  ASSERT_EQ(h().dbfGo(parent_, 2), 1);
  EXPECT_EQ(task().childSyncNotes, notes + 1);
  parent_->interactive = 0;
  task().relations().clear(parent_->areaNumber);
  EXPECT_EQ(read(kids_->childStartNesting), 0);
  EXPECT_EQ(read(parent_->parentRelations), nullptr);
  EXPECT_EQ(read(kids_->pendingRelation), nullptr);
  // Cleared, the child stays where it was when the parent last moved.
  ASSERT_EQ(h().dbfGo(parent_, 3), 1);
  // The last parent move before clearing was to BBBB. Had KIDS still followed to record 3, CCCC,
  // it would read "c".
  EXPECT_EQ(field(kids_, 2), "b     ");
}

TEST_F(RelationRefusalsTest, ClosingAChildEndsOnlyTheRelationsIntoIt) {
  // A second child gives the parent a chain of two, so closing KIDS has to unlink one relation and
  // keep the other working.
  ASSERT_EQ(relate(parent_, others_, "OTHER"), Outcome::related);
  ASSERT_EQ(h().dbfGo(parent_, 2), 1);  // both children pending
  ASSERT_EQ(h().dbfClose(kids_), 1);
  EXPECT_EQ(relationCount(parent_), 1);
  ASSERT_EQ(task().relations().relations().size(), 1u);
  EXPECT_EQ(task().relations().relations()[0].child, others_->areaNumber);
  ASSERT_EQ(h().dbfGo(parent_, 3), 1);
  // Parent record 3 holds X3, which is the first row of OTHERS, with CODE AAAA.
  EXPECT_EQ(field(others_, 2), "AAAA");
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
  // The area is reused for another table: no old relation reaches it.
  DbfBuilder().field("CODE", 'C', 4).record({"ZZZZ"}).write(path("NEW.DBF"));
  // Opens in the same area number that KIDS had. The file name is set afterwards from a string
  // that lives until the call.
  DBOPENINFO info{kids_->areaNumber, nullptr, nullptr, 0, 0};
  std::string file = path("NEW.DBF");
  info.fileName = file.c_str();
  ASSERT_EQ(m().dbfOpen(kids_, &info), 1);
  ASSERT_EQ(h().dbfGo(kids_, 1), 1);
  // The parent's key here is AAAA, which the new table does not hold, so a surviving relation
  // would move the area off its ZZZZ record.
  ASSERT_EQ(h().dbfGo(parent_, 1), 1);
  EXPECT_EQ(field(kids_, 1), "ZZZZ");
  EXPECT_EQ(read(kids_->pendingRelation), nullptr);
}

TEST_F(RelationRefusalsTest, ClosingAParentWithAPendingChildLeavesTheChildUsable) {
  ASSERT_EQ(relate(kids_, others_, "CODE"), Outcome::related);
  ASSERT_EQ(h().dbfGo(parent_, 2), 1);  // KIDS pending, and through it OTHERS
  ASSERT_NE(read(kids_->pendingRelation), nullptr);
  ASSERT_EQ(h().dbfClose(parent_), 1);
  // The pending pointer refers to a relation of the closed parent, so it has to be cleared at the
  // close or it would outlast what it points at.
  EXPECT_EQ(read(kids_->pendingRelation), nullptr);
  EXPECT_EQ(read(kids_->childStartNesting), 0);
  EXPECT_EQ(relationCount(kids_), 1) << "the child's own relations stand";
  ASSERT_EQ(h().dbfGo(kids_, 1), 1);
  EXPECT_EQ(field(kids_, 2), "c     ");
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
  // Freeing every area with relations standing (the task's end) leaves
  // nothing behind either.
  task().freeWorkArea(kids_->areaNumber);
  task().freeWorkArea(others_->areaNumber);
  // The areas are gone, so the pointers to them are dropped as well.
  kids_ = others_ = nullptr;
  EXPECT_TRUE(task().relations().relations().empty());
}

TEST_F(RelationRefusalsTest, AnExpressionMixingParentAndPendingChildFieldsKeepsItsValues) {
  ASSERT_EQ(h().dbfGo(parent_, 2), 1);
  task().select(parent_->areaNumber);
  ASSERT_EQ(m().dbfCompile(parent_, "CODE + KIDS->WHAT + OTHER"), 1);
  // A copy of the VALUE, because evaluating the block writes its result over resultValue.
  VALUE block = *parent_->resultValue;
  // Compiling must not have settled KIDS: the evaluation is to move it midway, after the parent's
  // CODE has been read and before OTHER is. That move must not disturb the value already read.
  ASSERT_NE(read(kids_->pendingRelation), nullptr);
  ASSERT_EQ(m().dbfEvalBlock(parent_, &block), 1);
  // Built from pointer and length, and copied out before the block is released. The expected text
  // is 4 + 6 + 4 = 14 characters with the padding of all three fields.
  std::string value(static_cast<const char*>(parent_->resultValue->payload.pointer), parent_->resultValue->length);
  host::releaseBlock(block.payload.pointer);
  EXPECT_EQ(value, "BBBBb     X2  ");
  EXPECT_EQ(read(kids_->pendingRelation), nullptr);
}

}  // namespace
}  // namespace qf::test
