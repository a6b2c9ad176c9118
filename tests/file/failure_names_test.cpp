// The file layer's reports name what they are about: 2500 the file and the
// system's reason where it gives one, 1800 the file and why it would not open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file/fault_io.h"
#include "file/file_names.h"
#include "file/file_object.h"
#include "platform/platform_fixture.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

class FailureNamesTest : public DriverTest {
 protected:
  void TearDown() override {
    clearFaults();
    removeFaultIo();
    DriverTest::TearDown();
  }
  // The one report left, with its argument.
  void expectReport(std::uint16_t code, const std::string& argument) {
    ASSERT_EQ(errorCodes(), std::vector<std::uint16_t>{code});
    EXPECT_EQ(task().errors()[0].argument, argument);
    takeErrorCodes();
  }
};

// A write the disk refuses, cached (at the flush) or direct (at the write):
// the report names the file written.
TEST_F(FailureNamesTest, AFailedWriteNamesItsFile) {
  installFaultIo();
  for (int mode : {kOpenExclusive, kOpenShared}) {
    SCOPED_TRACE(mode);
    writeFileBytes(path("W.DAT"), std::vector<std::uint8_t>(10, 'x'));
    char full[file::kPathCapacity];
    FileObject* file = file::openFile(path("W.DAT").c_str(), mode, full);
    ASSERT_TRUE(isOpenFile(file));
    setFaultPlan({.failWrite = 1, .keepFailing = true});
    const char bytes[] = "0123456789";
    std::int64_t put = file::writeChunked(file, bytes, sizeof bytes);
    if (mode == kOpenExclusive) {
      EXPECT_EQ(put, static_cast<std::int64_t>(sizeof bytes)) << "held in the cache";
      EXPECT_FALSE(file::fileFlush(file, false));
    }
    expectReport(kFileWrite, full);
    clearFaults();
    file::fileClose(file);
    takeErrorCodes();
  }
}

// A full disk says so: the system's reason follows the name.
TEST_F(FailureNamesTest, AFullDiskIsNamedAsTheSystemSaysIt) {
  if (platform::fixture::kWindows || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no full device here";
  char full[file::kPathCapacity];
  FileObject* file = file::openFile("/dev/full", kOpenShared, full);
  ASSERT_TRUE(isOpenFile(file));
  const char bytes[] = "0123456789";
  EXPECT_LT(file::writeChunked(file, bytes, sizeof bytes), static_cast<std::int64_t>(sizeof bytes));
  char reason[256];
  ASSERT_GT(platform::lastWriteErrorText(reason, sizeof reason), 0u);
  expectReport(kFileWrite, std::string(full) + " (" + reason + ")");
  EXPECT_NE(std::string(reason).find("space"), std::string::npos) << reason;
  file::fileClose(file);
  // A write that works leaves no reason behind for the next report.
  writeFileBytes(path("W.DAT"), {});
  file = file::openFile(path("W.DAT").c_str(), kOpenShared);
  ASSERT_TRUE(isOpenFile(file));
  EXPECT_EQ(file::writeChunked(file, bytes, sizeof bytes), static_cast<std::int64_t>(sizeof bytes));
  EXPECT_EQ(platform::lastWriteErrorText(reason, sizeof reason), 0u);
  file::fileClose(file);
}

// 1800 says whether the file is missing, held by another opener, or refused.
TEST_F(FailureNamesTest, AFailedOpenSaysWhy) {
  const std::string name = path("O.DAT");
  EXPECT_FALSE(isOpenFile(file::openFile(name.c_str(), kOpenExclusive)));
  expectReport(kFileOpen, name + " (missing)");

  writeFileBytes(name, std::vector<std::uint8_t>(4, 'x'));
  platform::OpenResult other = platform::openFile(name.c_str(), platform::FileAccess::readWrite,
                                                  platform::FileShare::exclusive, platform::FileCreate::openExisting);
  ASSERT_NE(other.handle, platform::kInvalidFile);
  EXPECT_FALSE(isOpenFile(file::openFile(name.c_str(), kOpenShared)));
  expectReport(kFileOpen, name + " (locked by another process)");
  platform::closeFile(other.handle);

  namespace fs = std::filesystem;
  fs::permissions(name, fs::perms::none);
  platform::OpenResult probe = platform::openFile(name.c_str(), platform::FileAccess::readOnly,
                                                  platform::FileShare::shared, platform::FileCreate::openExisting);
  if (probe.handle != platform::kInvalidFile) {
    // An account that may open any file (root) cannot show the refusal.
    platform::closeFile(probe.handle);
  } else {
    EXPECT_FALSE(isOpenFile(file::openFile(name.c_str(), kOpenShared)));
    expectReport(kFileOpen, name + " (access refused)");
  }
  fs::permissions(name, fs::perms::owner_all);

  // A silent open stays silent.
  EXPECT_FALSE(isOpenFile(file::openFile(path("none.dat").c_str(), kOpenShared | kOpenSilent)));
  EXPECT_TRUE(errorCodes().empty());
}

}  // namespace
}  // namespace qf::test
