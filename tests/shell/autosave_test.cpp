// SET AUTOSAVE OFF leaves each command's changes in the driver's buffers;
// FLUSH, CLOSE and the end of the commands write them, so a script that
// ends without closing its tables loses nothing.
#include <sstream>

#include "platform/platform_fixture.h"
#include "shell/shell_fixture.h"
#include "shell/shell_process.h"

namespace qf::test {
namespace {

class Autosave : public ShellTest {
 protected:
  // The record count in the table's header, as another reader sees it.
  std::uint32_t headerCount(const std::string& table) {
    std::vector<std::uint8_t> bytes = readFileBytes(table);
    if (bytes.size() < 8) return 0;
    return bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<std::uint32_t>(bytes[7]) << 24;
  }
};

TEST_F(Autosave, OffDefersTheWritesUntilFlushOrClose) {
  const std::string table = path("FRUIT.DBF");
  struct Case {
    const char* name;
    const char* setting;   // before the append
    const char* then;      // after it
    std::uint32_t before;  // header count after the append
    std::uint32_t after;   // and after `then`
  };
  const Case cases[] = {
      {"autosave on (the default)", "SET SAFETY ON", "FLUSH", 4, 4},
      {"autosave off, flush", "SET AUTOSAVE OFF", "FLUSH", 3, 4},
      {"autosave off, close", "SET AUTOSAVE OFF", "CLOSE", 3, 4},
      {"autosave off then on", "SET AUTOSAVE OFF", "SET AUTOSAVE ON", 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFruit();
    std::ostringstream out;
    {
      shell::Shell shell(engine(), out);
      ASSERT_TRUE(shell.execute(c.setting)) << out.str();
      ASSERT_TRUE(shell.execute("USE " + table)) << out.str();
      ASSERT_TRUE(shell.execute("APPEND BLANK")) << out.str();
      ASSERT_TRUE(shell.execute("REPLACE name WITH 'plum', qty WITH 7")) << out.str();
      // (Read beside the open table where the system lets another handle
      // read a file opened exclusively.)
      if (!platform::fixture::kWindows) {
        EXPECT_EQ(headerCount(table), c.before);
      }
      ASSERT_TRUE(shell.execute(c.then)) << out.str();
      if (!platform::fixture::kWindows || std::string(c.then) == "CLOSE") {
        EXPECT_EQ(headerCount(table), c.after);
      }
    }
    freeAreas();
    bool ok = false;
    std::string read = run("USE " + table + "; GO BOTTOM; ? name, qty", &ok);
    EXPECT_TRUE(ok) << read;
    EXPECT_EQ(read, "plum       7.0\n");
  }
}

TEST_F(Autosave, SettingsAreOnOrOff) {
  bool ok = true;
  std::string out = run("SET AUTOSAVE MAYBE", &ok);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(out.empty());
}

// A script run by a process of its own, ending (or quitting) without CLOSE:
// every record, and every key of its tags, is on disk for the next process.
TEST_F(Autosave, OffScriptEndingWithoutCloseKeepsEverything) {
  constexpr int kRecords = 300;
  for (const char* ending : {"", "QUIT"}) {
    SCOPED_TRACE(*ending ? ending : "end of script");
    const std::string table = path("kept.dbf");
    std::vector<std::string> commands = {"SET SAFETY OFF", "SET AUTOSAVE OFF",
                                         "CREATE " + path("kept") + " FIELDS name C 12, n N 6",
                                         "INDEX ON name TAG name", "INDEX ON n TAG n"};
    for (int i = 1; i <= kRecords; ++i) {
      commands.push_back("APPEND BLANK");
      commands.push_back("REPLACE name WITH 'record " + std::to_string(i) + "', n WITH " + std::to_string(i));
    }
    commands.push_back(ending);
    commands.push_back("APPEND BLANK");  // after QUIT: never run
    if (*ending == '\0') commands.pop_back();
    writeScript(path("kept.prg"), commands);
    platform::ChildProcess* shell = startShell(path("kept.prg"));
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(platform::waitProcess(shell), 0);
    EXPECT_EQ(headerCount(table), static_cast<std::uint32_t>(kRecords));
    bool ok = false;
    std::string out = run("USE " + table + "; COUNT FOR TRIM(name) == 'record ' + LTRIM(STR(n)); SET ORDER TO n; "
                          "COUNT; SEEK 150; ? name; SET ORDER TO name; COUNT; CHECK",
                          &ok);
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out.substr(0, out.find("record 150") + 10),
              std::to_string(kRecords) + "\n" + std::to_string(kRecords) + "\nrecord 150")
        << out;
    EXPECT_NE(out.find("\n" + std::to_string(kRecords) + "\n", out.find("record 150")), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace qf::test
