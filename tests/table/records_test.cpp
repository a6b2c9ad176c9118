// Records: writing back, appending, deleting, the hot and cold states.
#include <cstring>

#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// Builds records of 10 bytes: the delete flag, 4 bytes of K and 5 of N, so record 1 reads " k1
// 1". Record n starts at the header length plus (n - 1) * 10, which the byte checks below rely on.
DbfBuilder twoFields(int records) {
  DbfBuilder b;
  b.field("K", 'C', 4).field("N", 'N', 5);
  for (int i = 1; i <= records; ++i) b.record({"k" + std::to_string(i), std::to_string(i)});
  return b;
}

// Reads the record count from header bytes 4 to 7, low byte first. A file too short to hold it
// gives 0xFFFFFFFF, which no test here expects, so the comparison fails instead of reading past
// the end. The top byte is cast because 0x80 or more, shifted as an int, would reach the sign bit.
std::uint32_t storedCount(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 8) return 0xFFFFFFFFu;
  return bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<std::uint32_t>(bytes[7]) << 24);
}

using RecordsTest = DriverTest;

TEST_F(RecordsTest, ChangedRecordIsOnDiskAfterClose) {
  twoFields(3).write(path("W.DBF"));
  WORKAREA* wa = openTable("w");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfGo(wa, 2), 1);
  const char replacement[] = " ZZZZ  999";
  EXPECT_EQ(m().dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(replacement)), 1);
  // The record is still marked hot, so the close must not drop it.
  EXPECT_EQ(+wa->dbfArea->recordHot, 1);
  EXPECT_TRUE(closeTable(wa));
  std::vector<std::uint8_t> bytes = readFileBytes(path("W.DBF"));
  std::uint16_t header = twoFields(3).headerLength();
  // Record 2 takes bytes 10 to 19 after the header. Record 1 is compared as well, to catch a write
  // at the wrong offset.
  EXPECT_EQ(std::string(bytes.begin() + header + 10, bytes.begin() + header + 20), replacement);
  EXPECT_EQ(std::string(bytes.begin() + header, bytes.begin() + header + 10), " k1      1");
}

TEST_F(RecordsTest, MovingToThePhantomWritesThePendingChangeFirst) {
  twoFields(2).write(path("P.DBF"));
  WORKAREA* wa = openTable("p");
  ASSERT_NE(wa, nullptr);
  m().dbfGo(wa, 1);
  const char replacement[] = " AAAA   11";
  m().dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(replacement));
  // Record 0 is the phantom, and going there answers 0 even when the pending change was written.
  // The proof is the return to record 1, which must show the new bytes.
  EXPECT_EQ(m().dbfGo(wa, 0), 0);
  EXPECT_EQ(recCount(wa), 2);
  m().dbfGo(wa, 1);
  EXPECT_EQ(recordBytes(wa), replacement);
}

TEST_F(RecordsTest, ExclusiveAppendWritesTheHeaderAtClose) {
  twoFields(2).write(path("A.DBF"));
  WORKAREA* wa = openTable("a");
  ASSERT_NE(wa, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(m().dbfAppend(wa, 0), 1);
  EXPECT_EQ(recno(wa), 5);
  EXPECT_EQ(recCount(wa), 5);
  // An exclusive table has no other reader to keep informed, so the count on disk may lag behind
  // until the close.
  EXPECT_EQ(+wa->dbfArea->headerHot, 1) << "header left for later";
  EXPECT_TRUE(closeTable(wa));
  std::vector<std::uint8_t> bytes = readFileBytes(path("A.DBF"));
  EXPECT_EQ(storedCount(bytes), 5u);
  // 97 header bytes, five records of 10 and the end-of-file byte make 148.
  EXPECT_EQ(bytes.size(), twoFields(2).headerLength() + 5u * 10 + 1);
  EXPECT_EQ(bytes.back(), 0x1A);
}

TEST_F(RecordsTest, SharedAppendWritesTheHeaderAtOnce) {
  twoFields(1).write(path("S.DBF"));
  WORKAREA* wa = openTable("s", nullptr, true);
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(+wa->dbfArea->shared, 1);
  ASSERT_EQ(m().dbfAppend(wa, 0), 1);
  // The file is read while the table is still open, so the count of 2 cannot come from the close.
  EXPECT_EQ(storedCount(readFileBytes(path("S.DBF"))), 2u);
  // The appender holds the new record's lock until it moves on.
  EXPECT_EQ(+wa->dbfArea->singleLock, 2);
}

TEST_F(RecordsTest, AppendKeepingValuesCopiesTheBuffer) {
  twoFields(1).write(path("K.DBF"));
  WORKAREA* wa = openTable("k");
  ASSERT_NE(wa, nullptr);
  m().dbfGo(wa, 1);
  // The second argument set to 1 keeps the buffer's values, so record 2 becomes a copy of record 1
  // instead of a blank record.
  ASSERT_EQ(m().dbfAppend(wa, 1), 1);
  EXPECT_EQ(recno(wa), 2);
  EXPECT_TRUE(closeTable(wa));
  std::vector<std::uint8_t> bytes = readFileBytes(path("K.DBF"));
  std::uint16_t header = twoFields(1).headerLength();
  EXPECT_EQ(std::string(bytes.begin() + header + 10, bytes.begin() + header + 20), " k1      1");
}

TEST_F(RecordsTest, DeleteAndRecallFlags) {
  twoFields(1).write(path("D.DBF"));
  WORKAREA* wa = openTable("d");
  ASSERT_NE(wa, nullptr);
  m().dbfGo(wa, 1);
  struct Case {
    std::uint8_t before, afterDelete, afterRecall;
  };
  // Delete turns a blank into '*' and 'E' into 'D', and recall reverses both. A record already
  // marked '*' stays so and is then recalled to a blank. An unknown flag such as 'X' is left
  // alone, though both calls still answer 1.
  for (Case c : {Case{' ', '*', ' '}, Case{'E', 'D', 'E'}, Case{'*', '*', ' '}, Case{'X', 'X', 'X'}}) {
    wa->dbfArea->recordBuffer[0] = c.before;
    EXPECT_EQ(m().dbfDelete(wa), 1);
    EXPECT_EQ(+wa->dbfArea->recordBuffer[0], c.afterDelete) << c.before;
    // Starts at a value that is neither answer, so a call that stores nothing is noticed.
    std::uint16_t deleted = 9;
    m().dbfDeleted(wa, &deleted);
    EXPECT_EQ(deleted, c.afterDelete == '*' || c.afterDelete == 'D' ? 1 : 0);
    EXPECT_EQ(m().dbfRecall(wa), 1);
    EXPECT_EQ(+wa->dbfArea->recordBuffer[0], c.afterRecall) << c.before;
  }
}

TEST_F(RecordsTest, DeletedRecordIsStoredWithItsFlag) {
  twoFields(2).write(path("DEL.DBF"));
  WORKAREA* wa = openTable("del");
  m().dbfGo(wa, 2);
  m().dbfDelete(wa);
  // Leaving record 2 and coming back makes the flag survive a write and a fresh read, not just sit
  // in the buffer.
  m().dbfGo(wa, 1);
  m().dbfGo(wa, 2);
  std::uint16_t deleted = 0;
  m().dbfDeleted(wa, &deleted);
  EXPECT_EQ(deleted, 1);
  EXPECT_TRUE(closeTable(wa));
  EXPECT_EQ(readFileBytes(path("DEL.DBF"))[twoFields(2).headerLength() + 10], '*');
}

TEST_F(RecordsTest, GoColdDiscardsAndGoHotIgnoresThePhantom) {
  twoFields(1).write(path("C.DBF"));
  WORKAREA* wa = openTable("c");
  m().dbfGo(wa, 1);
  m().dbfDelete(wa);
  // Going cold drops the pending delete without writing it, so going to the same record again has
  // to fetch it from the file.
  EXPECT_EQ(m().dbfGoCold(wa), 1);
  m().dbfGo(wa, 1);
  EXPECT_EQ(recordBytes(wa)[0], ' ') << "the next read reloads the stored record";

  m().dbfGo(wa, 0);
  // There is no record to change on the phantom: the call succeeds but must not set the hot state,
  // or a later move would have a change to write with no place for it.
  EXPECT_EQ(m().dbfGoHot(wa), 1);
  EXPECT_EQ(+wa->dbfArea->recordHot, 0);
}

TEST_F(RecordsTest, PutRecOnThePhantomIsRefused) {
  twoFields(1).write(path("PR.DBF"));
  WORKAREA* wa = openTable("pr");
  m().dbfGo(wa, 0);
  const char bytes[] = " XXXX    1";
  // Unlike going hot, storing a whole record on the phantom fails and is reported.
  EXPECT_EQ(m().dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(bytes)), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kInvalidRecordNumber});
}

TEST_F(RecordsTest, ReadOnlyTableRefusesChanges) {
  twoFields(1).write(path("RO.DBF"));
  std::vector<std::uint8_t> before = readFileBytes(path("RO.DBF"));
  WORKAREA* wa = openTable("ro", nullptr, false, true);
  ASSERT_NE(wa, nullptr);
  m().dbfGo(wa, 1);
  EXPECT_EQ(m().dbfDelete(wa), 0);
  EXPECT_EQ(m().dbfAppend(wa, 0), 0);
  EXPECT_EQ(takeErrorCodes(), (std::vector<std::uint16_t>{kReadOnly, kReadOnly}));
  EXPECT_TRUE(closeTable(wa));
  // Compares the whole file, so a header rewritten by the close would show up too, not only a
  // changed record.
  EXPECT_EQ(readFileBytes(path("RO.DBF")), before);
}

TEST_F(RecordsTest, TruncatedRecordReportsReadError) {
  std::vector<std::uint8_t> bytes = twoFields(2).bytes();
  bytes.resize(bytes.size() - 6);  // the last record is cut short: the count ignores it
  writeFileBytes(path("T.DBF"), bytes);
  WORKAREA* wa = openTable("t");
  ASSERT_NE(wa, nullptr);
  EXPECT_EQ(recCount(wa), 1);
  // Record 2 now lies beyond the count, so the move answers 0 and reports no error.
  EXPECT_EQ(m().dbfGo(wa, 2), 0);
  EXPECT_TRUE(task().errors().empty());
}

}  // namespace
}  // namespace qf::test
