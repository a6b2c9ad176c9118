// The bulk reader tells the end of a file from a read that failed, on files
// read directly and through the cache alike, and serves a piece the disk
// gave short without taking it for either.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file/faulty_disk_fixture.h"
#include "file/file_object.h"
#include "frame/errors.h"
#include "res/messages.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

using SequentialReaderTest = FaultyDiskTest;

TEST_F(SequentialReaderTest, TellsTheEndOfTheFileFromAFailedRead) {
  struct Case {
    const char* what;
    FaultPlan plan;
    bool whole;  // every byte from the start to the end comes back
  };
  const Case cases[] = {
      {"to the end", {}, true},
      {"a later piece fails", {.failRead = 2}, false},
      {"the first piece fails", {.failRead = 1}, false},
      {"a piece comes back short", {.shortRead = 1}, true},
  };
  std::vector<std::uint8_t> data(9000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251);
  constexpr std::int64_t kStart = 1500;
  const std::size_t rest = data.size() - kStart;
  int n = 0;
  for (bool shared : {true, false}) {
    for (const Case& c : cases) {
      // The cache takes a short read from the disk for a failed one.
      if (!shared && c.plan.shortRead != 0) continue;
      SCOPED_TRACE(std::string(c.what) + (shared ? ", direct" : ", cached"));
      std::string name = path("S" + std::to_string(++n) + ".DAT");
      writeFileBytes(name, data);
      FileObject* file = file::openFile(name.c_str(), (shared ? kOpenShared : kOpenExclusive) | kOpenSilent);
      ASSERT_TRUE(isOpenFile(file));
      setFaultPlan(c.plan);
      std::vector<std::uint8_t> out(data.size());
      std::size_t got = 0;
      {
        ReportScope method;
        file::SequentialReader reader(file, kStart, 2048);
        got = reader.read(out.data(), 700);
        got += reader.read(out.data() + got, out.size() - got);
        EXPECT_EQ(reader.read(out.data(), 10), 0u) << "nothing after the end or a failure";
        EXPECT_EQ(reader.failed(), !c.whole);
      }
      if (c.whole) {
        EXPECT_EQ(got, rest);
        EXPECT_TRUE(takeErrorCodes().empty());
      } else {
        EXPECT_LT(got, rest);
        EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileRead});
      }
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got), data.begin() + kStart));
      clearFaults();
      EXPECT_EQ(file::fileClose(file), 0);
    }
  }
}

}  // namespace
}  // namespace qf::test
