// dbfTrans and dbfTransRec between two work areas: field pairs by the source
// field's type, whole records, memo values moved into the destination's own
// memo file, the FOR condition, visibility, refusals and progress.
#include <gtest/gtest.h>

#include <vector>

#include "memo/memo_fixture.h"
#include "support/progress_recorder.h"
#include "res/messages.h"

namespace qf::test {
namespace {

// Runs dbfTrans and dbfTransRec on small tables written to disk for each test, then compares the
// destination's record bytes with literal strings. typedSource() and destinationWith() write and
// open the two tables, transfer() packs a Request into the driver's DBTRANSINFO, and records()
// reads the outcome back, moving the destination's record position as it goes. MemoTransferTest
// adds memo files on both sides and checks values by reading them through the driver, since block
// numbers may differ. Refusal tests look at both the returned 0 and the queued error codes, and
// drain or clear that queue between cases.
class TransferTest : public MemoTest {
 protected:
  struct Request {
    std::vector<TransferFieldPair> pairs;
    std::uint8_t flags = 0;
    std::string forText;
  };

  // The request is taken by value so that its text and pair list are writable and outlive the
  // call: info holds bare pointers into both, and to the local condition.
  std::uint16_t transfer(WORKAREA* source, WORKAREA* destination, Request request, bool oneRecord = false) {
    DBTRANSINFO info{};
    info.destination = destination;
    VALUE condition{};
    condition.type = kValueText;
    condition.payload.pointer = request.forText.data();
    // Without a text the pointer stays null, which means no condition, rather than passing an
    // empty expression to be compiled.
    if (!request.forText.empty()) info.forCondition = &condition;
    info.flags = request.flags;
    info.pairCount = static_cast<std::int16_t>(request.pairs.size());
    info.pairs = request.pairs.data();
    return oneRecord ? m().dbfTransRec(source, &info) : m().dbfTrans(source, &info);
  }

  // Every record of the area's table as stored, from its first field on.
  std::vector<std::string> records(WORKAREA* wa) {
    std::vector<std::string> out;
    m().dbfFlush(wa);
    for (std::int32_t n = 1; n <= recCount(wa); ++n) {
      m().dbfGo(wa, static_cast<std::uint32_t>(n));
      // The string begins with the deletion byte, ahead of the first field. A live record whose C
      // 10 field holds Cy therefore reads as one blank, the two letters and eight blanks, 11
      // characters in all.
      out.push_back(recordBytes(wa));
    }
    return out;
  }

  // DST.DBF of `layout`, open in a new area.
  WORKAREA* destinationWith(const DbfBuilder& layout) {
    layout.write(path("DST.DBF"));
    return openTable("DST.DBF");
  }

  // The source of the field tests: one record of each kind of field.
  WORKAREA* typedSource() {
    DbfBuilder table;
    // Field numbers in the pairs are 1-based in this order: NAME is 1 and RATE is 5. Tests that
    // change this layout's order or count must change their pairs too.
    table.field("NAME", 'C', 10).field("AMOUNT", 'N', 8, 2).field("DAY", 'D', 8).field("OK", 'L', 1).field("RATE", 'F', 8, 2);
    table.record({"Alexandria", "12.34", "20240102", "T", "1.50"});
    // The flag marks this record deleted. Its blank number and blank date also serve the tests of
    // empty values and of the FOR condition.
    table.record({"Bo", "", "", "F", ""}, true);
    table.record({"Cy", "-99999.99", "19991231", "?", "2.00"});
    table.write(path("SRC.DBF"));
    return openTable("SRC.DBF");
  }
};

TEST_F(TransferTest, FieldPairsCopyByTheSourceFieldsType) {
  WORKAREA* source = typedSource();
  ASSERT_NE(source, nullptr);
  // NAME and AMOUNT are narrower than in the source, to force a cut and an overflow. RATE has the
  // same shape as its source, so a blank there comes from the field's type and not from a value
  // that did not fit.
  WORKAREA* destination = destinationWith(DbfBuilder().field("NAME", 'C', 5).field("AMOUNT", 'N', 6, 1).field("DAY", 'D', 8).field("OK", 'L', 1).field("RATE", 'F', 8, 2));
  ASSERT_NE(destination, nullptr);
  ASSERT_EQ(transfer(source, destination, {.pairs = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}}), 1);
  EXPECT_TRUE(errorCodes().empty());
  // Text, dates and logicals are cut to the destination; numbers are
  // formatted to its width and decimals ('*' when they do not fit), a blank
  // number stays blank, an "F" source is not copied, and a deleted source
  // record arrives undeleted (the destination's record is a new one).
  std::vector<std::string> expected = {
      std::string(" Alexa  12.320240102T") + std::string(8, ' '),
      std::string(" Bo") + std::string(17, ' ') + "F" + std::string(8, ' '),
      std::string(" Cy   ******19991231?") + std::string(8, ' '),
  };
  // The widths add up to 29: deletion byte 1, NAME 5, AMOUNT 6, DAY 8, OK 1, RATE 8. In the second
  // row the 17 blanks are 3 left of NAME, 6 of AMOUNT and 8 of DAY.
  EXPECT_EQ(records(destination), expected);
}

TEST_F(TransferTest, PairsFollowTheirOrderAndSkipNumbersOutsideEitherTable) {
  WORKAREA* source = typedSource();
  ASSERT_NE(source, nullptr);
  WORKAREA* destination = destinationWith(DbfBuilder().field("DAY", 'D', 8).field("NAME", 'C', 12));
  ASSERT_NE(destination, nullptr);
  // Each pair is source field, then destination field. The source has 5 fields and the destination
  // 2, so 0 and 9 name no source field and 7 no destination field. Two of the bad pairs aim at
  // fields already filled, which must keep their values, and the call still succeeds.
  ASSERT_EQ(transfer(source, destination, {.pairs = {{3, 1}, {1, 2}, {0, 1}, {9, 2}, {1, 7}}}), 1);
  std::vector<std::string> got = records(destination);
  ASSERT_EQ(got.size(), 3u);
  // DAY comes first because the destination's layout decides the place. The ten letters of NAME
  // leave two blanks in its twelve bytes.
  EXPECT_EQ(got[0], " 20240102Alexandria  ");
}

TEST_F(TransferTest, DeletedRecordsStayBehindUnderTheDeletedSwitch) {
  WORKAREA* source = typedSource();
  ASSERT_NE(source, nullptr);
  WORKAREA* destination = destinationWith(DbfBuilder().field("NAME", 'C', 10));
  ASSERT_NE(destination, nullptr);
  task().context().deletedSwitch = 1;
  // The result is kept and asserted after the switch is back at 0, so a failing ASSERT cannot
  // leave the test with it set, and records() reads without it.
  std::uint16_t result = transfer(source, destination, {.pairs = {{1, 1}}});
  task().context().deletedSwitch = 0;
  ASSERT_EQ(result, 1);
  EXPECT_EQ(records(destination), (std::vector<std::string>{" Alexandria", " Cy        "}));
}

TEST_F(TransferTest, TheForConditionPicksRecordsAndLeavesTheSourceFilterAlone) {
  WORKAREA* source = typedSource();
  ASSERT_NE(source, nullptr);
  WORKAREA* destination = destinationWith(DbfBuilder().field("NAME", 'C', 10));
  ASSERT_NE(destination, nullptr);
  // Record 1 passes with 12.34 and a date, record 3 with a negative amount and a date. Record 2
  // fails on its blank DAY; the deleted switch is not set here, so its absence is the condition's
  // doing.
  ASSERT_EQ(transfer(source, destination, {.pairs = {{1, 1}}, .forText = "AMOUNT < 100 .AND. !EMPTY(DAY)"}), 1);
  EXPECT_TRUE(errorCodes().empty());
  EXPECT_EQ(records(destination), (std::vector<std::string>{" Alexandria", " Cy        "}));
  const void* filter = source->dbfArea->compiledFilter;  // packed: read, never bound
  const char* filterText = source->dbfArea->filterText;
  EXPECT_EQ(filter, nullptr);
  EXPECT_EQ(filterText, nullptr);

  const struct {
    const char* text;
    std::uint16_t code;
  } refused[] = {{"AMOUNT +", kExprEvaluation}, {"NAME", kExprMustBeLogical}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    // Clears what the previous case queued, so that the codes taken below belong to this
    // expression alone.
    task().clearErrors();
    EXPECT_EQ(transfer(source, destination, {.pairs = {{1, 1}}, .forText = c.text}), 0);
    std::vector<std::uint16_t> codes = takeErrorCodes();
    ASSERT_FALSE(codes.empty());
    if (c.code == kExprMustBeLogical) {
      EXPECT_EQ(codes.front(), c.code);
    } else {
      // The compiler's own reason comes first; the call makes one report.
      EXPECT_EQ(codes.size(), 1u);
    }
    // The 2 are the records of the successful transfer above; a refused condition must stop the
    // call before its first append.
    EXPECT_EQ(recCount(destination), 2) << "nothing is appended";
  }
}

TEST_F(TransferTest, AReadOnlyOrMissingDestinationIsRefused) {
  WORKAREA* source = typedSource();
  ASSERT_NE(source, nullptr);
  DbfBuilder target;
  target.field("NAME", 'C', 10);
  target.write(path("DST.DBF"));
  WORKAREA* destination = openTable("DST.DBF", nullptr, false, true);
  ASSERT_NE(destination, nullptr);
  EXPECT_EQ(transfer(source, destination, {.pairs = {{1, 1}}}), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kReadOnly});
  // The same refusal through dbfTransRec, which must make its own check of the destination.
  EXPECT_EQ(transfer(source, destination, {.pairs = {{1, 1}}}, true), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kReadOnly});
  EXPECT_EQ(recCount(destination), 0);
  // A destination without a table, and the source as its own destination.
  WORKAREA* empty = newArea();
  EXPECT_EQ(transfer(source, empty, {.pairs = {{1, 1}}}), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kInvalidWorkArea});
  EXPECT_EQ(transfer(source, source, {.pairs = {{1, 1}}}), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kInvalidWorkArea});
  // Still the three records of typedSource(): the refusal comes before anything is appended to the
  // source.
  EXPECT_EQ(recCount(source), 3);
}

TEST_F(TransferTest, TransRecCopiesTheCurrentRecordOnly) {
  WORKAREA* source = typedSource();
  ASSERT_NE(source, nullptr);
  WORKAREA* destination = destinationWith(DbfBuilder().field("NAME", 'C', 10));
  ASSERT_NE(destination, nullptr);
  ASSERT_EQ(m().dbfGo(source, 3), 1);
  EXPECT_EQ(transfer(source, destination, {.pairs = {{1, 1}}}, true), 1);
  // Repeated on purpose: each call appends one new record and leaves the source where it stood, so
  // the same record arrives twice.
  EXPECT_EQ(transfer(source, destination, {.pairs = {{1, 1}}}, true), 1);
  EXPECT_EQ(recno(source), 3);
  EXPECT_EQ(records(destination), (std::vector<std::string>{" Cy        ", " Cy        "}));
}

// Memo values: the source MEMO.DBF/FPT, a destination of the same layout.
class MemoTransferTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    MemoBuilder memo;
    // 72 characters and the 8-byte value header make 80 bytes, more than one block of 64.
    std::uint32_t text = memo.text("first note, long enough to take a second block of sixty-four bytes......");
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    std::uint32_t blob = memo.blob(std::string("\x00\x01\x02zz", 5));
    std::uint32_t picture = memo.picture(bitmapFile('a'));
    // Block number 0 gives record 2 no memo, so the copies must also carry over an absent value.
    writeMemoTable({text, 0, blob, picture}, memo);
    DbfBuilder target;
    target.version(0xF5).field("ID", 'N', 4).field("NOTE", 'M', 10);
    target.write(path("COPY.DBF"));
    // The destination's memo file already holds a value, so that the
    // source's block numbers would point at the wrong bytes.
    MemoBuilder other;
    other.text("a value of the destination's own");
    other.write(path("COPY.FPT"));
    // Taken before any area opens the file, as the reference for the check that a transfer leaves
    // it unchanged.
    sourceMemo_ = memoBytes();
  }

  // Closes both areas, so it must be a test's last use of them. A failing ASSERT in here returns
  // from this helper and not from the calling test.
  void expectCopies(WORKAREA* source, WORKAREA* destination) {
    ASSERT_EQ(recCount(destination), 4);
    ASSERT_EQ(m().dbfGo(destination, 1), 1);
    EXPECT_EQ(memoText(destination), "first note, long enough to take a second block of sixty-four bytes......");
    ASSERT_EQ(m().dbfGo(destination, 2), 1);
    EXPECT_EQ(memoText(destination), std::nullopt);
    ASSERT_EQ(m().dbfGo(destination, 3), 1);
    EXPECT_EQ(blobContents(destination), std::string("\x00\x01\x02zz", 5));
    ASSERT_EQ(m().dbfGo(destination, 4), 1);
    EXPECT_EQ(typeOf(destination).type, kValuePicture) << "the picture keeps its marker";
    // Closed, so that the files can be read beside the driver everywhere.
    EXPECT_TRUE(closeTable(source));
    EXPECT_TRUE(closeTable(destination));
    EXPECT_EQ(memoBytes(), sourceMemo_) << "the source's memo file is only read";
    std::vector<std::uint8_t> copy = readFileBytes(path("COPY.FPT"));
    EXPECT_GT(copy.size(), 64u * 4) << "the values were written into the destination's file";
  }

  std::vector<std::uint8_t> sourceMemo_;
};

TEST_F(MemoTransferTest, FieldPairsWriteMemoValuesIntoTheDestinationsFile) {
  WORKAREA* source = openMemoTable();
  WORKAREA* destination = openTable("COPY.DBF");
  ASSERT_NE(source, nullptr);
  ASSERT_NE(destination, nullptr);
  ASSERT_EQ(transfer(source, destination, {.pairs = {{1, 1}, {2, 2}}}), 1);
  EXPECT_TRUE(errorCodes().empty());
  expectCopies(source, destination);
}

TEST_F(MemoTransferTest, AWholeRecordCopyMovesTheValuesNotTheBlockNumbers) {
  WORKAREA* source = openMemoTable();
  WORKAREA* destination = openTable("COPY.DBF");
  ASSERT_NE(source, nullptr);
  ASSERT_NE(destination, nullptr);
  // No pairs are given: the flag alone selects the fields. Copied as raw bytes, the NOTE fields
  // would carry the source's block numbers into a file with other contents, and expectCopies()
  // would read wrong values.
  ASSERT_EQ(transfer(source, destination, {.flags = kTransferWholeRecord}), 1);
  EXPECT_TRUE(errorCodes().empty());
  ASSERT_EQ(m().dbfGo(destination, 1), 1);
  // Five characters: the deletion byte, then the ID right-aligned in its four.
  EXPECT_EQ(recordBytes(destination).substr(0, 5), "    1");
  expectCopies(source, destination);
}

TEST_F(MemoTransferTest, AMemoFieldPairsOnlyWithAMemoField) {
  WORKAREA* source = openMemoTable();
  WORKAREA* destination = openTable("COPY.DBF");
  ASSERT_NE(source, nullptr);
  ASSERT_NE(destination, nullptr);
  // Crosses the types both ways, memo into number and number into memo. Neither pair copies
  // anything, yet the call succeeds and still appends a record for each source record.
  ASSERT_EQ(transfer(source, destination, {.pairs = {{2, 1}, {1, 2}}}), 1);
  std::vector<std::string> got = records(destination);
  ASSERT_EQ(got.size(), 4u);
  // 15 blanks are the deletion byte, ID 4 and NOTE 10.
  for (const std::string& record : got) EXPECT_EQ(record, std::string(15, ' '));
}

TEST_F(TransferTest, ProgressRisesToOneHundredOncePerPercent) {
  DbfBuilder table;
  table.field("N", 'N', 5);
  // With 250 records each percent spans two or three of them, so a report per record would repeat
  // values.
  for (int i = 0; i < 250; ++i) table.record({std::to_string(i)});
  table.write(path("SRC.DBF"));
  WORKAREA* source = openTable("SRC.DBF");
  WORKAREA* destination = destinationWith(DbfBuilder().field("N", 'N', 5));
  ASSERT_NE(source, nullptr);
  ASSERT_NE(destination, nullptr);
  std::uint16_t result = 0;
  std::vector<int> percents;
  {
    ProgressRecorder progress(task().context());
    result = transfer(source, destination, {.pairs = {{1, 1}}});
    // Copied out while the recorder still exists; it ends with this block.
    percents = progress.percents();
  }
  ASSERT_EQ(result, 1);
  EXPECT_EQ(recCount(destination), 250);
  ASSERT_EQ(percents.size(), 100u);
  // Index 0 must hold 1 and index 99 must hold 100: no 0 is reported, and no value is skipped or
  // repeated.
  for (std::size_t i = 0; i < percents.size(); ++i) EXPECT_EQ(percents[i], static_cast<int>(i) + 1);
}

}  // namespace
}  // namespace qf::test
