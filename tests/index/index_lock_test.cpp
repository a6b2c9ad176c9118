// The index lock as readers take it in shared use: an operation that cannot
// get it fails with a report, and goes on once the lock is free.
#include <gtest/gtest.h>

#include <filesystem>

#include "index/index_pages.h"
#include "platform/platform.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/order_calls.h"
#include "support/reference_files.h"

namespace qf::test {
namespace {


using IndexLockTest = DriverTest;

TEST_F(IndexLockTest, ARefusedReaderLockFailsTheMoveWithALockError) {
  if (!std::filesystem::exists(referenceFiles() / "tiny.cdx")) GTEST_SKIP() << "no reference files";
  for (const char* extension : {".dbf", ".cdx"}) {
    std::filesystem::path copy = path(std::string("tiny") + extension);
    std::filesystem::copy_file(referenceFiles() / (std::string("tiny") + extension), copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  }
  WORKAREA* wa = openTable(path("tiny.dbf"), "T", true);
  ASSERT_NE(wa, nullptr) << ::testing::PrintToString(errorCodes());
  OrderCalls orders{m()};
  ASSERT_EQ(orders.focus(wa, 1), 1);

  // Another handle holds the lock byte, as another process would.
  platform::OpenResult other = platform::openFile(path("tiny.cdx").c_str(), platform::FileAccess::readWrite,
                                                  platform::FileShare::shared, platform::FileCreate::openExisting);
  ASSERT_NE(other.handle, platform::kInvalidFile);
  ASSERT_EQ(platform::lockRegion(other.handle, index::kIndexLockByte, 1), platform::LockResult::granted);
  std::uint16_t wait = task().context().lockWait;
  task().context().lockWait = 1;
  takeErrorCodes();
  EXPECT_EQ(m().dbfGoTop(wa), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kLockError});

  ASSERT_TRUE(platform::unlockRegion(other.handle, index::kIndexLockByte, 1));
  EXPECT_EQ(m().dbfGoTop(wa), 1);
  EXPECT_TRUE(takeErrorCodes().empty());
  task().context().lockWait = wait;
  platform::closeFile(other.handle);
}

}  // namespace
}  // namespace qf::test
