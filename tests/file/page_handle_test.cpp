// Page handles: a 512-byte region of a 1024-byte cache page held in place,
// or a private copy of a direct file's bytes written back on release.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file/fault_io.h"
#include "file/file_object.h"
#include "file/page_handle.h"
#include "support/table_builder.h"

namespace qf::file {
namespace {

std::string scratch(const char* name) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "qorfox-tests" / ("page-handle-" + std::string(name));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return (dir / "P.DAT").string();
}

TEST(PageHandles, HalfPagesOfTheCacheStayPutAndGoOutDirty) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "direct" : "cached");
    std::string name = scratch(shared ? "direct" : "cached");
    test::writeFileBytes(name, std::vector<std::uint8_t>(2048, 0x11));
    FileObject* file = openFile(name.c_str(), (shared ? kOpenShared : kOpenExclusive) | kOpenSilent);
    ASSERT_TRUE(isOpenFile(file));
    {
      PageHandle second = PageHandle::pin(file, 512, 512);
      ASSERT_TRUE(second.valid());
      EXPECT_EQ(second.data()[0], 0x11);
      second.data()[0] = 0x22;
      second.markDirty();
      // A page added past the end of the file starts empty and makes the file longer.
      PageHandle added = PageHandle::pin(file, 2048, 512);
      ASSERT_TRUE(added.valid());
      EXPECT_EQ(added.data()[5], 0);
      added.data()[5] = 0x33;
      added.markDirty();
      EXPECT_FALSE(PageHandle::pin(file, 768, 512).valid()) << "a region across two cache pages";
      if (!shared) {
        // Many other pages through the cache: the pinned one is never evicted.
        std::vector<std::uint8_t> filler(40 * 1024, 0x44);
        ASSERT_EQ(writeAt(file, 4096, filler.data(), filler.size()), static_cast<std::int64_t>(filler.size()));
        EXPECT_EQ(second.data()[0], 0x22);
      }
      EXPECT_TRUE(second.release());
    }
    ASSERT_EQ(fileClose(file), 0);
    std::vector<std::uint8_t> bytes = test::readFileBytes(name);
    ASSERT_GE(bytes.size(), 2560u);
    EXPECT_EQ(bytes[512], 0x22);
    EXPECT_EQ(bytes[513], 0x11);
    EXPECT_EQ(bytes[2048 + 5], 0x33);
  }
}

TEST(PageHandles, ADirectWriteThatFailsIsReported) {
  test::installFaultIo();
  std::string name = scratch("failing");
  test::writeFileBytes(name, std::vector<std::uint8_t>(1024, 0));
  FileObject* file = openFile(name.c_str(), kOpenShared | kOpenSilent);
  ASSERT_TRUE(isOpenFile(file));
  PageHandle page = PageHandle::pin(file, 0, 512);
  ASSERT_TRUE(page.valid());
  page.data()[0] = 1;
  page.markDirty();
  test::setFaultPlan({.failWrite = 1});
  EXPECT_FALSE(page.release());
  test::clearFaults();
  fileClose(file);
  test::removeFaultIo();
}

}  // namespace
}  // namespace qf::file
