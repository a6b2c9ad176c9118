// What a user reads when a file will not open: 1800 names the file and says
// whether it is missing or held by another process, each said once.
#include <cctype>
#include <string>

#include "platform/platform.h"
#include "platform/platform_fixture.h"
#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

using OpenRefusalTest = ShellTest;

// Windows names ignore case and its full paths take "\".
std::string compared(std::string text) {
  if (!platform::fixture::kWindows) return text;
  for (char& c : text) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST_F(OpenRefusalTest, AnIndexThatWillNotOpenSaysWhy) {
  bool ok = true;
  EXPECT_EQ(compared(run("USE " + path("FRUIT") + "; SET INDEX TO " + path("nothere"), &ok)),
            compared("Error 1800: File open error : " + path("nothere.cdx") + " (missing).\n"));
  EXPECT_FALSE(ok);

  run("USE " + path("FRUIT") + "; INDEX ON NAME TO " + path("names"), &ok);
  ASSERT_TRUE(ok);
  platform::OpenResult holder = platform::openFile(path("names.idx").c_str(), platform::FileAccess::readWrite,
                                                   platform::FileShare::exclusive, platform::FileCreate::openExisting);
  ASSERT_NE(holder.handle, platform::kInvalidFile);
  EXPECT_EQ(compared(run("USE " + path("FRUIT") + "; SET INDEX TO " + path("names"), &ok)),
            compared("Error 1800: File open error : " + path("names.idx") + " (locked by another process).\n"));
  EXPECT_FALSE(ok);
  platform::closeFile(holder.handle);
  EXPECT_EQ(run("USE " + path("FRUIT") + "; SET INDEX TO " + path("names"), &ok), "");
  EXPECT_TRUE(ok);
}

// A table that will not open says why too.
TEST_F(OpenRefusalTest, ATableThatWillNotOpenSaysWhy) {
  bool ok = true;
  EXPECT_EQ(run("USE " + path("NOTHERE"), &ok), "Error 1800: File open error : " + path("NOTHERE") + " (missing).\n");
  EXPECT_FALSE(ok);
  writeFruit();
  platform::OpenResult holder = platform::openFile(path("FRUIT.DBF").c_str(), platform::FileAccess::readWrite,
                                                   platform::FileShare::exclusive, platform::FileCreate::openExisting);
  ASSERT_NE(holder.handle, platform::kInvalidFile);
  EXPECT_EQ(run("USE " + path("FRUIT") + " SHARED", &ok),
            "Error 1800: File open error : " + path("FRUIT") + " (locked by another process).\n");
  EXPECT_FALSE(ok);
  platform::closeFile(holder.handle);
  EXPECT_EQ(run("USE " + path("FRUIT") + " SHARED", &ok), "");
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace qf::test
