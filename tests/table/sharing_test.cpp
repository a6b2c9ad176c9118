// Locks and sharing between work areas and between real processes.
#include <chrono>
#include <cstring>
#include <set>

#include "file/fault_io.h"
#include "file/file_object.h"
#include "host/engine.h"
#include "platform/platform.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/order_calls.h"
#include "support/helper_host.h"
#include "support/helper_process.h"
#include "support/lock_holder.h"
#include "support/memo_builder.h"
#include "support/table_builder.h"
#include "table/locking.h"

namespace qf::test {
namespace {

// Checks locks from three sides: by what the driver's lock calls answer, by probing the lock bytes
// through a second file handle, and by replaying recorded file operations. The tests write a small
// table, mostly through tagged, and then let a helper process append to it or a LockHolder keep a
// lock while the work area under test is used. Holders must be running before the calls they are
// meant to block. Tests that depend on recorded or failing I/O keep a FaultIoScope alive around
// the open. The last test computes lock offsets alone, without a file.
DbfBuilder tagged(int records) {
  DbfBuilder b;
  // A record is 1 + 2 + 6 = 9 bytes with its deletion byte; the records formatted by hand below
  // must keep to that layout.
  b.field("TAG", 'C', 2).field("SEQ", 'N', 6);
  for (int i = 1; i <= records; ++i) b.record({"P", std::to_string(i)});
  return b;
}

// Appends `count` records tagged with the helper's tag, each written with its number.
QF_TEST_HELPER(appendRecords) {
  // Arguments are the table's path, the tag and the count, in that order; a missing one makes at()
  // throw.
  const std::string& table = arguments.at(0);
  std::string tag = arguments.at(1);
  int count = std::stoi(arguments.at(2));
  return inHelperHost(table, 0, [&](const DriverMethodTable& m, WORKAREA* wa) {
    for (int i = 1; i <= count; ++i) {
      // The codes tell the failing step apart: 20 for the append, 21 for the record write, 22 for
      // the last flush. The tests expect 0.
      if (!m.dbfAppend(wa, 0)) return 20;
      char record[32];
      // Builds a whole record: a blank deletion byte, the tag padded to 2 and the number
      // right-aligned in 6, as in " A      7". A longer tag would shift the number out of its
      // field.
      std::snprintf(record, sizeof record, " %-2s%6d", tag.c_str(), i);
      if (!m.dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(record))) return 21;
    }
    return m.dbfFlush(wa) ? 0 : 22;
  });
}

class SharingTest : public DriverTest {};

TEST_F(SharingTest, TwoProcessesAppendingAtOnceLoseNothing) {
  tagged(0).write(path("SHARED.DBF"));
  std::string table = path("SHARED.DBF");
  // Both helpers are started before either is waited for, so that their appends can overlap.
  HelperProcess* a = startHelper("appendRecords", {table, "A", "500"});
  HelperProcess* b = startHelper("appendRecords", {table, "B", "500"});
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(waitHelper(a), 0);
  EXPECT_EQ(waitHelper(b), 0);

  WORKAREA* wa = openTable("shared");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(recCount(wa), 1000);
  // Tag and number together make each appended record unique, so two writers sharing a record
  // would leave fewer than 1000 different ones.
  std::set<std::string> seen;
  for (std::uint32_t n = 1; n <= 1000; ++n) {
    ASSERT_EQ(m().dbfGo(wa, n), 1);
    std::string record = recordBytes(wa);
    // Byte 0 is the deletion mark and byte 1 the tag's first letter; a record that was appended
    // but never written would fail here.
    EXPECT_TRUE(record[1] == 'A' || record[1] == 'B') << n << ": '" << record << "'";
    seen.insert(record);
  }
  EXPECT_EQ(seen.size(), 1000u) << "no record written twice or left blank";
  EXPECT_TRUE(closeTable(wa));
  std::vector<std::uint8_t> bytes = readFileBytes(path("SHARED.DBF"));
  ASSERT_GT(bytes.size(), 8u);
  // The header keeps the record count from byte 4 on, low byte first. 1000 is 03E8, so the two
  // lowest bytes are enough.
  EXPECT_EQ(bytes[4] | (bytes[5] << 8), 1000);
}

TEST_F(SharingTest, ARecordLockedByAnotherProcessIsRefused) {
  tagged(5).write(path("L.DBF"));
  LockHolder holder(path("L.DBF"), 3, 0, dir_);
  ASSERT_TRUE(holder.holding());
  WORKAREA* wa = openTable("l", nullptr, true);
  ASSERT_NE(wa, nullptr);
  // The wait is one second; the check below asks for 0.9 to leave room for timer differences.
  task().context().lockWait = 1;

  // Method 3 asks whether a record is locked and method 2 tries to lock it, so 1 means "locked"
  // from the first and "granted" from the second.
  EXPECT_EQ(lockCall(wa, 3, 3), 1) << "held by the other process";
  EXPECT_EQ(lockCall(wa, 3, 4), 0);
  EXPECT_EQ(lockCall(wa, 2, 4), 1);

  // No-wait: the refusal comes after the wait, without a prompt.
  wa->noWait = 1;
  // Interactive is on, so it is the no-wait flag alone that keeps the prompt away.
  wa->interactive = 1;
  // The counter runs on over the task's life, so only its change is compared.
  int promptsBefore = task().lockPrompts;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lockCall(wa, 2, 3), 0);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 0.9);
  EXPECT_EQ(task().lockPrompts, promptsBefore);

  // Interactive without no-wait: the prompt comes; giving up ends the wait.
  wa->noWait = 0;
  // Answering false gives up; true would try the lock again.
  task().lockPrompt = [] { return false; };
  EXPECT_EQ(lockCall(wa, 2, 3), 0);
  EXPECT_EQ(task().lockPrompts, promptsBefore + 1);
  EXPECT_EQ(+wa->noWait, 0) << "the answer was for that wait only";
  task().lockPrompt = nullptr;

  EXPECT_EQ(holder.letGo(), 0);
  wa->noWait = 0;
  EXPECT_EQ(lockCall(wa, 2, 3), 1) << "free once the other process let go";
}

TEST_F(SharingTest, LockBytesOfBothSchemesAreLockedForOthers) {
  tagged(5).write(path("B.DBF"));
  std::uint16_t header = tagged(5).headerLength();
  std::uint16_t recordLength = tagged(5).recordLength();
  struct Case {
    std::int32_t record, scheme;
    std::uint64_t first, length;
  };
  // With 9-byte records this is 2147483646 / 10 = 214748364, the number of bytes the file lock of
  // scheme 1 covers.
  std::uint64_t k = 0x7FFFFFFEu / (recordLength + 1u);
  // Scheme 0 locks upward from 40000000 by the record's place in the file: record 4 is at that
  // base plus the header plus 3 x 9. Scheme 1 counts down from 7FFFFFFE by record number, so its
  // file lock is the stretch of k bytes just below that offset and takes in the bytes of records 1
  // to k.
  const Case cases[] = {
      {4, 0, 0x40000000u + header + 3u * recordLength, 1},
      {4, 1, 0x7FFFFFFEu - 4u, 1},
      {-1, 0, 0x40000000u, 0x3FFFFFFFu},
      {-1, 1, 0x7FFFFFFEu - k, k},
  };
  for (const Case& c : cases) {
    LockHolder holder(path("B.DBF"), c.record, c.scheme, dir_);
    ASSERT_TRUE(holder.holding());
    platform::OpenResult probe = platform::openFile(path("B.DBF").c_str(), platform::FileAccess::readWrite,
                                                    platform::FileShare::shared, platform::FileCreate::openExisting);
    ASSERT_NE(probe.handle, platform::kInvalidFile);
    // The first and last byte must both be refused; for a one-byte lock they are the same byte.
    for (std::uint64_t offset : {c.first, c.first + c.length - 1}) {
      EXPECT_EQ(platform::lockRegion(probe.handle, offset, 1), platform::LockResult::refused)
          << "record " << c.record << " scheme " << c.scheme << " at " << offset;
    }
    // The neighbours on both sides must be free, which shows that the region is no larger than
    // expected.
    for (std::uint64_t offset : {c.first - 1, c.first + c.length}) {
      ASSERT_EQ(platform::lockRegion(probe.handle, offset, 1), platform::LockResult::granted)
          << "record " << c.record << " scheme " << c.scheme << " at " << offset;
      platform::unlockRegion(probe.handle, offset, 1);
    }
    platform::closeFile(probe.handle);
    EXPECT_EQ(holder.letGo(), 0);
  }
}

TEST_F(SharingTest, SharedRecordCountFollowsOtherProcesses) {
  tagged(2).write(path("N.DBF"));
  WORKAREA* wa = openTable("n", nullptr, true);
  ASSERT_NE(wa, nullptr);
  EXPECT_EQ(recCount(wa), 2);
  // The helper has finished when this returns. This area did nothing itself, so the new count, 2 +
  // 3, has to come from the file and not from a cached number.
  EXPECT_EQ(runHelper("appendRecords", {path("N.DBF"), "C", "3"}), 0);
  EXPECT_EQ(recCount(wa), 5);
}

TEST_F(SharingTest, ExclusiveTablesLockNothingAndAlwaysSucceed) {
  tagged(3).write(path("X.DBF"));
  WORKAREA* wa = openTable("x");
  ASSERT_NE(wa, nullptr);
  // The calls report success, yet the state stays at -1, no file lock, and the record list stays
  // empty, as checked below.
  EXPECT_EQ(lockCall(wa, 1, 0), 1);
  EXPECT_EQ(lockCall(wa, 2, 2), 1);
  EXPECT_EQ(+wa->dbfArea->lockState, -1);
  EXPECT_EQ(+wa->dbfArea->lockListHead, nullptr);
  // An exclusive table's record count is its cached count.
  EXPECT_EQ(recCount(wa), 3);
}

TEST_F(SharingTest, RecordLockListAndReleaseInOneProcess) {
  tagged(8).write(path("R.DBF"));
  WORKAREA* wa = openTable("r", nullptr, true);
  ASSERT_NE(wa, nullptr);
  EXPECT_EQ(lockCall(wa, 2, 5), 1);
  EXPECT_EQ(lockCall(wa, 2, 6), 1);
  DBLOCKINFO count{};
  // Method 5 only counts the locked records. Method 4 fills the caller's array, in the order the
  // locks were taken, so the array must have room for that count.
  count.method = 5;
  m().dbfLock(wa, &count);
  EXPECT_EQ(count.count, 2);
  std::int32_t listed[2] = {};
  DBLOCKINFO list{};
  list.method = 4;
  list.records = listed;
  EXPECT_EQ(m().dbfLock(wa, &list), 1);
  EXPECT_EQ(listed[0], 5);
  EXPECT_EQ(listed[1], 6);
  EXPECT_EQ(lockCall(wa, 3, 6), 1);
  EXPECT_EQ(lockCall(wa, 3, 0), 0) << "record 0 asks about the file lock";
  EXPECT_EQ(lockCall(wa, 9, 1), 0) << "an unknown method";

  EXPECT_EQ(lockCall(wa, 1, 0), 1);
  EXPECT_EQ(+wa->dbfArea->lockState, 1);
  EXPECT_EQ(+wa->dbfArea->lockListHead, nullptr) << "the file lock replaced the record locks";
  EXPECT_EQ(lockCall(wa, 3, 0), 1);
  // Under the file lock a record lock is granted too; the unlock of record 0 that follows gives up
  // the file lock.
  EXPECT_EQ(lockCall(wa, 2, 7), 1);
  EXPECT_EQ(m().dbfUnlock(wa, 0), 1);
  EXPECT_EQ(+wa->dbfArea->lockState, -1);
  EXPECT_EQ(lockCall(wa, 3, 0), 0);

  // Releasing one listed record keeps the others.
  lockCall(wa, 2, 2);
  lockCall(wa, 2, 3);
  EXPECT_EQ(m().dbfUnlock(wa, 2), 1);
  // The structure still asks for method 5, so the call replaces the old count of 2.
  m().dbfLock(wa, &count);
  EXPECT_EQ(count.count, 1);
}

// Files opened while it lives are on the fault backend.
struct FaultIoScope {
  // Clearing after the install drops a fault plan that an earlier test may have left behind.
  FaultIoScope() {
    installFaultIo();
    clearFaults();
  }
  // Runs on a failed ASSERT as well, since that returns from the test, so recording, faults and
  // backend do not carry over to the next one.
  ~FaultIoScope() {
    recordIo(false);
    clearFaults();
    removeFaultIo();
  }
  // A copy would remove the backend a second time when it is destroyed.
  FaultIoScope(const FaultIoScope&) = delete;
  FaultIoScope& operator=(const FaultIoScope&) = delete;
};

// Closing the orders resets the work area's lock-offset scheme, but the
// header the close then writes is written holding the header lock of the
// scheme the table's other writers use: with a structural index, 7FFFFFFE.
TEST_F(SharingTest, TheCloseWritesTheHeaderHoldingTheHeaderLockOfTheTablesScheme) {
  tagged(3).write(path("H.DBF"));
  WORKAREA* wa = openTable("H.DBF");
  ASSERT_NE(wa, nullptr);
  // The index is made and the table closed first, so that the shared open below finds it and takes
  // scheme 1 from it.
  ASSERT_EQ(OrderCalls(m()).create(wa, {.key = "TAG", .tag = "TAG"}), 1);
  ASSERT_TRUE(closeTable(wa));

  FaultIoScope faultIo;
  wa = openTable("H.DBF", nullptr, true);
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(+wa->lockScheme, 1) << "the structural index chose the offsets";
  // The added record changes the count, which gives the close a header to write.
  ASSERT_EQ(m().dbfAppend(wa, 0), 1);
  const char record[] = " Q      4";
  ASSERT_EQ(m().dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(record)), 1);
  // Read before the close, after which the area has no table to ask; the recorded events are
  // matched by this handle.
  const std::intptr_t table = wa->dbfArea->tableFile->handle;
  recordIo(true);
  bool closed = closeTable(wa);
  recordIo(false);
  EXPECT_TRUE(closed) << ::testing::PrintToString(takeErrorCodes());

  // The close's header write is the last write of the table's first 32 bytes.
  const std::vector<IoEvent>& events = recordedIo();
  // The number of events stands for "not found". The loop does not stop at a match, so it ends
  // with the last header write.
  std::size_t write = events.size();
  for (std::size_t i = 0; i < events.size(); ++i) {
    const IoEvent& e = events[i];
    if (e.kind == IoEvent::Kind::write && e.handle == table && e.offset == 0 && e.length == 32) write = i;
  }
  ASSERT_LT(write, events.size()) << "the close wrote the header";
  std::vector<IoEvent> held = locksHeldBefore(write, table);
  ASSERT_EQ(held.size(), 1u);
  // This is the offset of record 0 in scheme 1, one byte long.
  EXPECT_EQ(held[0].offset, 0x7FFFFFFEu);
  EXPECT_EQ(held[0].length, 1u);
  EXPECT_TRUE(locksHeldBefore(events.size(), table).empty()) << "and gave it up";
}

// Where byte locks bar reads, the memo header cannot be read while another
// writer takes new blocks (it holds the header's first byte): the open reads
// it again once that lock is free, and the memo file stays usable.
TEST_F(SharingTest, AMemoHeaderBarredAtTheOpenIsReadAgainUnderTheAllocationLock) {
  MemoBuilder memo(64);
  std::uint32_t block = memo.text("kept");
  DbfBuilder table;
  table.version(0xF5).field("ID", 'N', 4).field("NOTE", 'M', 10).record({"1", std::to_string(block)});
  table.write(path("N.DBF"));
  memo.write(path("N.FPT"));
  FaultIoScope faultIo;
  auto isHeaderRead = [](const IoEvent& e, std::intptr_t memoFile) {
    return e.kind == IoEvent::Kind::read && e.handle == memoFile && e.offset == 0 && e.length == 8;
  };

  // Which read of a shared open is the memo header's.
  clearFaults();
  recordIo(true);
  // A trial open without faults, used only to learn which read to fail.
  WORKAREA* wa = openTable("N.DBF", nullptr, true);
  recordIo(false);
  ASSERT_NE(wa, nullptr);
  ASSERT_TRUE(isOpenFile(wa->dbfArea->memoFile));
  std::intptr_t memoFile = wa->dbfArea->memoFile->handle;
  ASSERT_TRUE(closeTable(wa));
  // Reads are counted over all files and from 1, as the fault plan takes a single number for the
  // whole open. The second open must issue the same reads in the same order for that number to hit
  // the memo header.
  int headerRead = 0;
  int reads = 0;
  for (const IoEvent& e : recordedIo()) {
    if (e.kind == IoEvent::Kind::read) ++reads;
    if (isHeaderRead(e, memoFile)) {
      headerRead = reads;
      break;
    }
  }
  ASSERT_GT(headerRead, 0);

  setFaultPlan({.failOneRead = headerRead});
  recordIo(true);
  wa = openTable("N.DBF", nullptr, true);
  recordIo(false);
  ASSERT_NE(wa, nullptr);
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(takeErrorCodes());
  ASSERT_TRUE(isOpenFile(wa->dbfArea->memoFile)) << "the memo file is in use";
  // The second open may get another handle, so the old one must not be used to filter the new
  // events.
  memoFile = wa->dbfArea->memoFile->handle;
  // The failed read, then the lock, the read again and the release.
  std::vector<std::string> steps;
  for (const IoEvent& e : recordedIo()) {
    if (e.handle != memoFile) continue;
    if (isHeaderRead(e, memoFile)) steps.push_back(e.succeeded ? "read" : "failed read");
    // Keeps just the lock and unlock of the header's first byte, which leaves the order of the
    // four steps to compare.
    if (e.kind != IoEvent::Kind::read && e.kind != IoEvent::Kind::write && e.offset == 0 && e.length == 1) {
      steps.push_back(e.kind == IoEvent::Kind::lock ? "lock" : "unlock");
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"failed read", "lock", "read", "unlock"}));
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  VALUE value{};
  value.type = kValueMemoText;
  ASSERT_EQ(m().dbfGetValue(wa, 2, &value), 1);
  ASSERT_NE(value.payload.pointer, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(value.payload.pointer), value.memoLength), "kept");
  EXPECT_TRUE(closeTable(wa));
}

TEST(LockRegions, OffsetsOfBothSchemes) {
  WORKAREA wa{};
  DbfArea area{};
  // The header length is read from byte 8 of the header, low byte first; here it is 98.
  area.header[8] = 98;
  area.recordLength = 40;
  struct Case {
    std::int32_t scheme, record;
    std::uint64_t offset, length;
  };
  // In scheme 0, record 3 is at the base plus 98 plus 2 x 40, and record 0 is the base itself. In
  // scheme 1, record 0 is 2147483646 and record 1 the byte below. The file lock, record -1, covers
  // 2147483646 / 41 = 52377649 bytes there.
  const Case cases[] = {
      {0, 1, 1073741824u + 98, 1},        {0, 3, 1073741824u + 98 + 80, 1}, {0, 0, 1073741824u, 1},
      {0, -1, 1073741824u, 1073741823u},  {1, 1, 2147483645u, 1},           {1, 0, 2147483646u, 1},
      {1, -1, 2147483646u - 2147483646u / 41, 2147483646u / 41},
  };
  for (const Case& c : cases) {
    wa.lockScheme = c.scheme;
    table::LockRegion region = table::lockRegionOf(wa, area, c.record);
    EXPECT_EQ(region.offset, c.offset) << c.scheme << "/" << c.record;
    EXPECT_EQ(region.length, c.length) << c.scheme << "/" << c.record;
  }
}

}  // namespace
}  // namespace qf::test
