// Waiting for a lock another process holds ends: after the task's lock wait,
// after one prompt answered "give up", or once the holder lets go; the
// caller then fails with its own report.
#include <chrono>
#include <functional>

#include "file/file_object.h"
#include "platform/platform.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/lock_holder.h"
#include "support/table_builder.h"
#include "table/locking.h"

namespace qf::test {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class LockWaitTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    DbfBuilder b;
    b.field("TAG", 'C', 2).field("SEQ", 'N', 6);
    for (int i = 1; i <= 5; ++i) b.record({"P", std::to_string(i)});
    b.write(path("T.DBF"));
    task().context().lockWait = 1;
  }
  void TearDown() override {
    task().lockPrompt = nullptr;
    task().context().lockWait = 1;
    DriverTest::TearDown();
  }
  std::string storedRecord(int number) {
    std::vector<std::uint8_t> bytes = readFileBytes(path("T.DBF"));
    std::size_t at = 32 + 32 * 2 + 1 + static_cast<std::size_t>(number - 1) * 9;
    return at + 9 <= bytes.size() ? std::string(bytes.begin() + at, bytes.begin() + at + 9) : "";
  }
};

// Each way of waiting, once without a person to ask and once with a prompt
// answered "give up": the call fails after the wait, with one prompt at most,
// reports what the caller reports, and leaves the no-wait flag as it was.
TEST_F(LockWaitTest, EveryWaitEndsAfterTheWaitOrOnePrompt) {
  struct Case {
    const char* what;
    std::int32_t held;  // by the other process: -1 the file, else a record
    std::function<bool(WORKAREA*)> run;
    std::vector<std::uint16_t> reported;
  };
  const Case cases[] = {
      {"append", -1, [this](WORKAREA* wa) { return m().dbfAppend(wa, 0) != 0; }, {kLockError}},
      {"record write", 2,
       [this](WORKAREA* wa) {
         m().dbfGo(wa, 2);
         m().dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(" X     99"));
         return m().dbfFlush(wa) != 0;
       },
       {kWriteLocked}},
      {"file lock", 2, [this](WORKAREA* wa) { return lockCall(wa, 1, 0) != 0; }, {}},
  };
  for (const Case& c : cases) {
    for (bool interactive : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (interactive ? ", interactive" : ", not interactive"));
      LockHolder holder(path("T.DBF"), c.held, 0, dir_);
      ASSERT_TRUE(holder.holding());
      WORKAREA* wa = openTable("t", nullptr, true);
      ASSERT_NE(wa, nullptr);
      wa->interactive = interactive;
      int prompts = 0;
      task().lockPrompt = [&] {
        ++prompts;
        return false;
      };
      auto start = Clock::now();
      EXPECT_FALSE(c.run(wa));
      double waited = secondsSince(start);
      EXPECT_GE(waited, 0.9);
      EXPECT_LT(waited, 10.0);
      EXPECT_EQ(prompts, interactive ? 1 : 0);
      EXPECT_EQ(+wa->noWait, 0);
      EXPECT_EQ(takeErrorCodes(), c.reported);
      EXPECT_EQ(recCount(wa), 5);
      EXPECT_EQ(storedRecord(2), " P      2") << "the other process's record is untouched";
      task().lockPrompt = nullptr;
      EXPECT_TRUE(closeTable(wa));
      EXPECT_EQ(holder.letGo(), 0);
    }
  }
}

TEST_F(LockWaitTest, RetryingAtThePromptWhileTheHolderLetsGoSucceeds) {
  LockHolder holder(path("T.DBF"), -1, 0, dir_);
  ASSERT_TRUE(holder.holding());
  WORKAREA* wa = openTable("t", nullptr, true);
  ASSERT_NE(wa, nullptr);
  wa->interactive = 1;
  int prompts = 0;
  task().lockPrompt = [&] {
    if (++prompts == 1) {
      EXPECT_EQ(holder.letGo(), 0);
    }
    return true;
  };
  EXPECT_EQ(m().dbfAppend(wa, 0), 1);
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
  EXPECT_EQ(recCount(wa), 6);
  EXPECT_TRUE(closeTable(wa));
}

// The header lock is held elsewhere: a close that must rewrite the header
// still gives up this area's locks and the table, and reports.
TEST_F(LockWaitTest, CloseWithoutTheHeaderLockStillGivesUpTheTable) {
  LockHolder holder(path("T.DBF"), 0, 0, dir_);
  ASSERT_TRUE(holder.holding());
  WORKAREA* wa = openTable("t", nullptr, true);
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(lockCall(wa, 2, 1), 1);
  table::LockRegion record1 = table::lockRegionOf(*wa, *wa->dbfArea, 1);
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  m().dbfGoHot(wa);  // touched: the close rewrites the header
  m().dbfGoCold(wa);

  auto start = Clock::now();
  EXPECT_EQ(m().dbfClose(wa), 0);
  EXPECT_LT(secondsSince(start), 10.0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kLockError});
  EXPECT_EQ(+wa->dbfArea, nullptr);

  platform::OpenResult probe = platform::openFile(path("T.DBF").c_str(), platform::FileAccess::readWrite,
                                                  platform::FileShare::shared, platform::FileCreate::openExisting);
  ASSERT_NE(probe.handle, platform::kInvalidFile);
  EXPECT_EQ(platform::lockRegion(probe.handle, record1.offset, record1.length), platform::LockResult::granted)
      << "the record lock went with the table";
  platform::closeFile(probe.handle);
  EXPECT_EQ(holder.letGo(), 0);
}

// A lock call the system rejects is no lock, and waiting does not mend it.
TEST_F(LockWaitTest, ALockOnABadHandleIsNotGranted) {
  WORKAREA* wa = openTable("t", nullptr, true);
  ASSERT_NE(wa, nullptr);
  wa->interactive = 1;
  task().context().lockWait = 5;
  int prompts = 0;
  task().lockPrompt = [&] {
    ++prompts;
    return false;
  };
  FileObject* real = wa->dbfArea->tableFile;
  FileObject broken = *real;
  broken.handle = platform::kInvalidFile;
  wa->dbfArea->tableFile = &broken;
  auto start = Clock::now();
  EXPECT_EQ(lockCall(wa, 2, 1), 0);
  EXPECT_EQ(lockCall(wa, 1, 0), 0);
  EXPECT_EQ(lockCall(wa, 3, 4), 1) << "a lock that cannot be tried is not known to be free";
  EXPECT_EQ(table::waitForLock(&broken, {0x40000000u, 1}), table::kLockNotGranted);
  EXPECT_EQ(table::waitForLock(kNoFile, {0x40000000u, 1}), table::kLockNotGranted);
  EXPECT_LT(secondsSince(start), 4.0) << "no wait for what cannot succeed";
  EXPECT_EQ(prompts, 0);
  EXPECT_EQ(+wa->dbfArea->singleLock, 0);
  EXPECT_EQ(+wa->dbfArea->lockListHead, nullptr);
  EXPECT_EQ(+wa->dbfArea->lockState, -1);
  wa->dbfArea->tableFile = real;
  EXPECT_EQ(lockCall(wa, 2, 1), 1) << "the real handle locks as before";
  EXPECT_TRUE(closeTable(wa));
}

}  // namespace
}  // namespace qf::test
