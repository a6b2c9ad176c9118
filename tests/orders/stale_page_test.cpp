// Two processes share one table and its tag while one of them fails to
// write an index page: the failed change is lost with its report, and
// nothing that process cached of the file is ever written over the other
// process's later change. A write whose index lock is refused changes
// nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file/fault_io.h"
#include "index/stored_keys.h"
#include "maintenance/integrity_check.h"
#include "platform/platform.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/helper_host.h"
#include "support/helper_process.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// Record `number` of the shared table becomes `name`, written and flushed.
QF_TEST_HELPER(renameRecord) {
  const std::string& table = arguments.at(0);
  const auto number = static_cast<std::uint32_t>(std::stoul(arguments.at(1)));
  std::string record = " " + arguments.at(2);
  record.resize(9, ' ');
  return inHelperHost(table, 0, [&](const DriverMethodTable& m, WORKAREA* wa) {
    if (!m.dbfGo(wa, number)) return 20;
    if (!m.dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(record.data()))) return 21;
    return m.dbfFlush(wa) ? 0 : 22;
  });
}

class StalePageTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    DbfBuilder builder;
    builder.field("NAME", 'C', 8);
    for (const char* fruit : {"pear", "apple", "fig"}) builder.record({fruit});
    builder.write(path("F.DBF"));
    WORKAREA* wa = openTable("F.DBF");
    ASSERT_NE(wa, nullptr);
    ASSERT_EQ(OrderCalls(m()).create(wa, {.key = "NAME", .tag = "NAME"}), 1);
    ASSERT_TRUE(closeTable(wa));
  }
  void TearDown() override {
    clearFaults();
    removeFaultIo();
    DriverTest::TearDown();
  }
  bool put(WORKAREA* wa, std::uint32_t number, std::string name) {
    name.resize(8, ' ');
    const std::string record = " " + name;
    return m().dbfGo(wa, number) == 1 && m().dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(record.data())) == 1;
  }
  // What the integrity check finds, one line each.
  std::vector<std::string> checkProblems(WORKAREA* wa) {
    maintenance::CheckReport report;
    EXPECT_TRUE(maintenance::checkArea(wa, false, report));
    std::vector<std::string> lines;
    for (const maintenance::Problem& problem : report.problems) lines.push_back(maintenance::describe(problem));
    return lines;
  }
  std::vector<std::pair<std::string, std::uint32_t>> keysOf(WORKAREA* wa) {
    std::vector<StoredKey> keys;
    EXPECT_TRUE(storedKeys(wa, 1, keys));
    std::vector<std::pair<std::string, std::uint32_t>> held;
    for (const StoredKey& k : keys) held.emplace_back(k.key, k.record);
    return held;
  }
};

TEST_F(StalePageTest, AFailedPageIsNeverWrittenOverAnotherProcesssChange) {
  installFaultIo();
  clearFaults();
  WORKAREA* wa = openTable("F.DBF", nullptr, true);
  ASSERT_NE(wa, nullptr);
  ASSERT_TRUE(put(wa, 2, "zebra"));
  setFaultPlan({.failWrite = 2, .keepFailing = true});  // the record goes out, its index page does not
  EXPECT_EQ(m().dbfFlush(wa), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileWrite});
  clearFaults();

  ASSERT_EQ(runHelper("renameRecord", {path("F.DBF"), "3", "aaa"}), 0);

  ASSERT_TRUE(put(wa, 1, "plum"));
  EXPECT_EQ(m().dbfFlush(wa), 1) << ::testing::PrintToString(takeErrorCodes());
  const std::vector<std::pair<std::string, std::uint32_t>> expected = {
      {"aaa     ", 3}, {"apple   ", 2}, {"plum    ", 1}};
  EXPECT_EQ(keysOf(wa), expected) << "the other process's key stays; only the failed change is missing";
  EXPECT_TRUE(indexProblems(wa, path("F.CDX")).empty()) << "the pages are whole";
  std::vector<std::string> problems = checkProblems(wa);
  ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
  EXPECT_NE(problems[0].find("record 2"), std::string::npos) << problems[0];
  ASSERT_TRUE(closeTable(wa));
}

// Another process holds the index lock: the write fails before the record
// changes, so no record is ever left without its key.
TEST_F(StalePageTest, ARefusedIndexLockFailsTheWriteBeforeTheRecordChanges) {
  WORKAREA* wa = openTable("F.DBF", nullptr, true);
  ASSERT_NE(wa, nullptr);
  // Another handle holds the lock byte, as another process would.
  platform::OpenResult other = platform::openFile(path("F.CDX").c_str(), platform::FileAccess::readWrite,
                                                  platform::FileShare::shared, platform::FileCreate::openExisting);
  ASSERT_NE(other.handle, platform::kInvalidFile);
  ASSERT_EQ(platform::lockRegion(other.handle, 0x7FFFFFFEu, 1), platform::LockResult::granted);
  ASSERT_TRUE(put(wa, 2, "zebra"));
  EXPECT_EQ(m().dbfFlush(wa), 0);
  std::vector<std::uint16_t> codes = takeErrorCodes();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), kLockError);
  ASSERT_TRUE(platform::unlockRegion(other.handle, 0x7FFFFFFEu, 1));
  platform::closeFile(other.handle);
  std::vector<std::uint8_t> table = readFileBytes(path("F.DBF"));
  const std::size_t second = static_cast<std::size_t>(table[8] | table[9] << 8) + 9 + 1;
  EXPECT_EQ(std::string(table.begin() + static_cast<std::ptrdiff_t>(second),
                        table.begin() + static_cast<std::ptrdiff_t>(second) + 5),
            "apple")
      << "the record did not change";
  EXPECT_TRUE(checkProblems(wa).empty());
  ASSERT_TRUE(closeTable(wa));
}

// An exclusive table keeps a page its flush could not write and tries it
// again; a close that still cannot write it fails with the report, lets go
// of everything it held, and leaves the file's older pages whole.
TEST_F(StalePageTest, AnExclusiveCloseWhosePagesCannotBeWrittenFailsAndLeavesTheOldIndex) {
  installFaultIo();
  clearFaults();
  WORKAREA* wa = openTable("F.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_TRUE(put(wa, 2, "zebra"));
  setFaultPlan({.failWrite = 2, .keepFailing = true});
  EXPECT_EQ(m().dbfFlush(wa), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileWrite});
  EXPECT_FALSE(closeTable(wa)) << "the close could not write the index page";
  clearFaults();
  takeErrorCodes();
  wa = openTable("F.DBF");
  ASSERT_NE(wa, nullptr);
  EXPECT_TRUE(indexProblems(wa, path("F.CDX")).empty()) << "the pages on disk are the old, whole ones";
  std::vector<std::string> problems = checkProblems(wa);
  ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
  EXPECT_NE(problems[0].find("record 2"), std::string::npos) << problems[0];
  ASSERT_TRUE(closeTable(wa));
}

}  // namespace
}  // namespace qf::test
