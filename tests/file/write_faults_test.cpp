// Failures of the disk under the driver: writes that fail on eviction, flush
// and close, short reads, a disk that fills during appends and memo growth,
// and a process stopped in the middle of a run of appends. Whatever happens,
// a method that could not write says so, and a table's header never claims
// records that are not on disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "res/messages.h"
#include "memo/memo_fixture.h"
#include "support/driver_fixture.h"
#include "file/fault_io.h"
#include "support/helper_process.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

constexpr int kNameWidth = 90;

// The record the tests write as number i: its text says which it is.
std::string recordText(int i) {
  char text[kNameWidth + 2];
  std::snprintf(text, sizeof text, " record %-*d", kNameWidth - 7, i);
  return text;
}

void makeTable(const std::string& path) { DbfBuilder().field("NAME", 'C', kNameWidth).write(path); }

// What the file on disk says and holds, read without the driver.
struct DiskState {
  bool readable = false;  // a file open exclusively cannot be read beside it on Windows
  std::int64_t headerCount = 0;
  std::int64_t wholeRecords = 0;
  std::vector<std::string> records;  // the whole ones
};

DiskState readDisk(const std::string& path) {
  std::vector<std::uint8_t> bytes = readFileBytes(path);
  DiskState state;
  if (bytes.size() < 32) return state;
  state.readable = true;
  auto u16 = [&](std::size_t at) { return static_cast<std::int64_t>(bytes[at] | (bytes[at + 1] << 8)); };
  state.headerCount = u16(4) | (u16(6) << 16);
  std::int64_t header = u16(8), length = u16(10);
  state.wholeRecords = static_cast<std::int64_t>(bytes.size()) > header
                           ? (static_cast<std::int64_t>(bytes.size()) - header) / length
                           : 0;
  for (std::int64_t i = 0; i < state.wholeRecords; ++i) {
    state.records.emplace_back(reinterpret_cast<const char*>(bytes.data() + header + i * length),
                               static_cast<std::size_t>(length));
  }
  return state;
}

// The header claims no record the disk does not hold, and each claimed record
// that was acknowledged holds what was written.
void expectHonestHeader(const std::string& path, int acknowledged) {
  DiskState disk = readDisk(path);
  EXPECT_LE(disk.headerCount, disk.wholeRecords) << path;
  for (int i = 1; i <= std::min<std::int64_t>(acknowledged, disk.headerCount); ++i) {
    ASSERT_EQ(disk.records[static_cast<std::size_t>(i - 1)], recordText(i)) << "record " << i;
  }
}

class WriteFaultsTest : public MemoTest {
 protected:
  void SetUp() override {
    MemoTest::SetUp();
    installFaultIo();
    clearFaults();
  }
  void TearDown() override {
    clearFaults();
    removeFaultIo();
    MemoTest::TearDown();
  }

  // Appends records first..last with their texts; the number of the first
  // whose append or write failed, or last + 1.
  int appendRecords(WORKAREA* wa, int first, int last) {
    for (int i = first; i <= last; ++i) {
      if (m().dbfAppend(wa, 0) != 1) return i;
      if (m().dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(recordText(i).c_str())) != 1) return i;
    }
    return last + 1;
  }

  // The method failed, and said so exactly once.
  void expectOneReport(std::uint16_t code) { EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{code}); }
};

// A disk that refuses writes once the cache must give pages back: the
// method that needed the page fails with one report, nothing acknowledged is
// lost, and once the disk works again the close writes everything.
TEST_F(WriteFaultsTest, FailedWriteOnEvictionFailsTheMethodAndLosesNothing) {
  makeTable(path("E.DBF"));
  WORKAREA* wa = openTable("E.DBF", "E");
  ASSERT_NE(wa, nullptr);
  setFaultPlan({.failWrite = 1, .keepFailing = true});
  int failedAt = appendRecords(wa, 1, 2000);
  ASSERT_LE(failedAt, 2000) << "30 cached pages cannot hold 2000 records of 91 bytes";
  ASSERT_GT(failedAt, 100);
  expectOneReport(kFileWrite);
  EXPECT_EQ(m().dbfFlush(wa), 0) << "the pages are still not on disk";
  expectOneReport(kFileWrite);
  expectHonestHeader(path("E.DBF"), failedAt - 1);
  clearFaults();
  ASSERT_TRUE(closeTable(wa));
  EXPECT_TRUE(takeErrorCodes().empty());
  DiskState disk = readDisk(path("E.DBF"));
  EXPECT_GE(disk.headerCount, failedAt - 1);
  expectHonestHeader(path("E.DBF"), failedAt - 1);
}

// Flush and close that cannot write report it; a flush that can, after the
// disk recovered, leaves the header counting exactly what is written.
TEST_F(WriteFaultsTest, FailedFlushAndCloseAreReported) {
  struct Case {
    const char* name;
    bool closeInsteadOfFlush;
  };
  for (const Case& c : {Case{"F.DBF", false}, Case{"C.DBF", true}}) {
    SCOPED_TRACE(c.name);
    makeTable(path(c.name));
    WORKAREA* wa = openTable(c.name, c.closeInsteadOfFlush ? "C" : "F");
    ASSERT_NE(wa, nullptr);
    ASSERT_EQ(appendRecords(wa, 1, 50), 51);
    setFaultPlan({.failWrite = 1, .keepFailing = true});
    if (c.closeInsteadOfFlush) {
      EXPECT_FALSE(closeTable(wa));
      expectOneReport(kFileWrite);
      expectHonestHeader(path(c.name), 50);
      continue;
    }
    EXPECT_EQ(m().dbfFlush(wa), 0);
    expectOneReport(kFileWrite);
    expectHonestHeader(path(c.name), 50);
    clearFaults();
    EXPECT_EQ(m().dbfFlush(wa), 1);
    DiskState disk = readDisk(path(c.name));
    if (disk.readable) {
      EXPECT_EQ(disk.headerCount, 50) << "a flush brings the header up to the records written";
    }
    expectHonestHeader(path(c.name), 50);
    EXPECT_TRUE(closeTable(wa));
  }
}

// A read that comes back short is an error, cached or direct; it never
// turns into a record of zeros.
TEST_F(WriteFaultsTest, ShortReadsAreReadErrors) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    std::string name = shared ? "RS.DBF" : "RX.DBF";
    DbfBuilder b;
    b.field("NAME", 'C', kNameWidth);
    for (int i = 1; i <= 40; ++i) b.record({recordText(i).substr(1)});
    b.write(path(name));
    WORKAREA* wa = openTable(name, shared ? "RS" : "RX", shared);
    ASSERT_NE(wa, nullptr);
    setFaultPlan({.shortRead = 1});
    EXPECT_EQ(m().dbfGo(wa, 30), 0);
    expectOneReport(kFileRead);
    clearFaults();
    EXPECT_EQ(m().dbfGo(wa, 30), 1);
    EXPECT_EQ(recordBytes(wa), recordText(30));
    EXPECT_TRUE(closeTable(wa));
  }
}

// The disk fills during appends: the append that does not fit fails with
// one report, and the header counts only what the disk holds.
TEST_F(WriteFaultsTest, FullDiskDuringAppend) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    std::string name = shared ? "AS.DBF" : "AX.DBF";
    makeTable(path(name));
    std::int64_t empty = static_cast<std::int64_t>(std::filesystem::file_size(path(name)));
    WORKAREA* wa = openTable(name, shared ? "AS" : "AX", shared);
    ASSERT_NE(wa, nullptr);
    // Room for 400 records and a half.
    setFaultPlan({.spaceLimit = empty + 400 * (kNameWidth + 1) + 45});
    int failedAt = appendRecords(wa, 1, 1000);
    if (shared) {
      EXPECT_EQ(failedAt, 401);
      expectOneReport(kFileWrite);
    }
    if (!shared && failedAt == 1001) {
      // Everything fitted in the cache: the close finds the disk full.
      EXPECT_FALSE(closeTable(wa));
      expectOneReport(kFileWrite);
    } else {
      if (!shared) expectOneReport(kFileWrite);
      closeTable(wa);
      takeErrorCodes();
    }
    DiskState disk = readDisk(path(name));
    EXPECT_LE(disk.headerCount, 400);
    if (shared) {
      EXPECT_EQ(disk.headerCount, 400) << "every acknowledged shared append is counted";
    }
    expectHonestHeader(path(name), 400);
  }
}

// The memo file cannot grow: the value that needed new blocks is refused
// with one report and the field keeps its old value.
TEST_F(WriteFaultsTest, FullDiskDuringMemoGrowth) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    MemoBuilder memo;
    writeMemoTable({memo.text("first value")}, memo);
    WORKAREA* wa = openMemoTable(shared);
    ASSERT_NE(wa, nullptr);
    ASSERT_EQ(m().dbfGo(wa, 1), 1);
    setFaultPlan({.spaceLimit = static_cast<std::int64_t>(memoBytes().size())});
    std::string longer(3000, 'x');
    if (shared) {
      // Written at once: the value is refused and the field keeps the old one.
      EXPECT_EQ(putMemoText(wa, longer), 0);
      std::vector<std::uint16_t> codes = takeErrorCodes();
      ASSERT_EQ(codes.size(), 1u);
      EXPECT_TRUE(codes[0] == kMemoWrite || codes[0] == kFileWrite) << codes[0];
      clearFaults();
      ASSERT_EQ(m().dbfGoCold(wa), 1);
      ASSERT_EQ(m().dbfGo(wa, 1), 1);
      EXPECT_EQ(memoText(wa), "first value");
    } else {
      // Cached: the flush finds the disk full, writes no record that points
      // at blocks the disk lacks, and writes everything once there is room.
      ASSERT_EQ(putMemoText(wa, longer), 1);
      EXPECT_EQ(m().dbfFlush(wa), 0);
      expectOneReport(kFileWrite);
      clearFaults();
      EXPECT_EQ(m().dbfFlush(wa), 1);
      EXPECT_TRUE(closeTable(wa));
      wa = openMemoTable(false);
      ASSERT_NE(wa, nullptr);
      ASSERT_EQ(m().dbfGo(wa, 1), 1);
      EXPECT_EQ(memoText(wa), longer);
    }
    closeTable(wa);
    takeErrorCodes();
  }
}

// A helper process appends records, flushing now and then, and writes the
// number of records it saw acknowledged to a side file; the fault backend
// stops it just before a chosen write. Arguments: table, shared (0/1),
// write to stop before, records between flushes.
QF_TEST_HELPER(appendUntilStopped) {
  const std::string& table = arguments.at(0);
  bool shared = arguments.at(1) == "1";
  installFaultIo();
  setFaultPlan({.crashAtWrite = std::stoi(arguments.at(2))});
  int every = std::stoi(arguments.at(3));
  host::Task& task = engine().mainTask();
  WORKAREA* wa = task.newWorkArea(1);
  task.select(1);
  DBOPENINFO info{1, table.c_str(), nullptr, shared ? 1 : 0, 0};
  const DriverMethodTable& m = engine().methods();
  if (!m.dbfOpen(wa, &info)) return 11;
  for (int i = 1; i <= 5000; ++i) {
    if (!m.dbfAppend(wa, 0)) return 20;
    if (!m.dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(recordText(i).c_str()))) return 21;
    if (i % every == 0) {
      if (!m.dbfFlush(wa)) return 22;
      std::ofstream(table + ".ack", std::ios::trunc) << i << "\n";
    }
  }
  m.dbfClose(wa);
  return 0;
}

int acknowledgedBy(const std::string& table) {
  int count = 0;
  std::ifstream(table + ".ack") >> count;
  return count;
}

// Stopped at any write, a table opens again with every acknowledged record
// whole, and its header claims nothing that is not on disk.
TEST_F(WriteFaultsTest, StoppedInTheMiddleOfAppendsLosesNothingAcknowledged) {
  struct Case {
    bool shared;
    int stopAt;
    int flushEvery;
  };
  const Case cases[] = {
      {false, 3, 25}, {false, 40, 25}, {false, 123, 10}, {false, 20, 300},
      {true, 5, 1},   {true, 333, 1},  {true, 1001, 1},  {true, 1500, 7},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = path("K" + std::to_string(++n) + ".DBF");
    SCOPED_TRACE(name + (c.shared ? " shared" : " exclusive") + " stopped at write " + std::to_string(c.stopAt));
    makeTable(name);
    ASSERT_EQ(runHelper("appendUntilStopped",
                        {name, c.shared ? "1" : "0", std::to_string(c.stopAt), std::to_string(c.flushEvery)}),
              kCrashExitCode);
    int acknowledged = acknowledgedBy(name);
    expectHonestHeader(name, acknowledged);
    EXPECT_GE(readDisk(name).headerCount, acknowledged) << "a flush counts what it wrote";
    WORKAREA* wa = openTable(name);
    ASSERT_NE(wa, nullptr);
    ASSERT_GE(recCount(wa), acknowledged);
    for (int i = 1; i <= acknowledged; ++i) {
      ASSERT_EQ(m().dbfGo(wa, static_cast<std::uint32_t>(i)), 1);
      ASSERT_EQ(recordBytes(wa), recordText(i)) << "record " << i;
    }
    EXPECT_TRUE(closeTable(wa));
  }
}

}  // namespace
}  // namespace qf::test

namespace qf::test {
namespace {

// A table left by a process stopped in the middle of a run of appends, for
// the independent reader (scripts/reader-checks.sh): it must read at least
// every acknowledged record, each whole.
TEST(IndependentReaders, TableOfAStoppedProcess) {
  const char* folder = std::getenv("QORFOX_READER_OUT");
  if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "QORFOX_READER_OUT is not set";
  std::string name = std::string(folder) + "/STOPPED.DBF";
  makeTable(name);
  ASSERT_EQ(runHelper("appendUntilStopped", {name, "0", "40", "25"}), kCrashExitCode);
  int acknowledged = acknowledgedBy(name);
  ASSERT_GT(acknowledged, 0);
  std::filesystem::remove(name + ".ack");
  std::ofstream expected(std::string(folder) + "/STOPPED.json");
  expected << "{\"table\": \"STOPPED.DBF\", \"fields\": [\"NAME\"], \"at_least\": true, \"records\": [\n";
  for (int i = 1; i <= acknowledged; ++i) {
    expected << (i > 1 ? ",\n" : "") << "  {\"deleted\": false, \"NAME\": \"record " << i << "\"}";
  }
  expected << "\n]}\n";
}

}  // namespace
}  // namespace qf::test
