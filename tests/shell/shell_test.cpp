// The shell as a person uses it: command lines in, printed text out.
#include <sstream>

#include "shell/shell.h"
#include "support/driver_fixture.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

class ShellTest : public DriverTest {
 protected:
  // Runs commands separated by ";" in a fresh shell; returns what it printed.
  std::string run(const std::string& commands, bool* ok = nullptr) {
    std::ostringstream out;
    shell::Shell shell(engine(), out);
    bool result = shell.runCommandString(commands);
    if (ok != nullptr) *ok = result;
    // The shell leaves its areas in the task; give them up for the next test.
    for (std::uint16_t n = 1; n < kWorkAreaCount; ++n) task().freeWorkArea(n);
    return out.str();
  }
  void SetUp() override {
    DriverTest::SetUp();
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("QTY", 'N', 5, 1);
    b.record({"pear", "3.5"}).record({"fig", "-2.0"}, true).record({"kiwi", "10.0"});
    b.write(path("FRUIT.DBF"));
  }
};

TEST_F(ShellTest, VersionHelpAndUnknownCommands) {
  bool ok = false;
  EXPECT_EQ(run("VERSION", &ok), "QORFOX 1.32.09\n");
  EXPECT_TRUE(ok);
  std::string help = run("HELP");
  for (const char* command : {"USE", "GO", "SKIP", "DISPLAY", "APPEND", "LOCK", "QUIT"}) {
    EXPECT_NE(help.find(command), std::string::npos) << command;
  }
  std::string out = run("FROBNICATE", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("unknown command FROBNICATE"), std::string::npos);
}

TEST_F(ShellTest, OpensWalksAndShowsATable) {
  bool ok = false;
  std::string out = run("USE " + path("fruit") + " ALIAS f; DISPLAY STRUCTURE; GO 2; DISPLAY; SKIP; STATUS; GO BOTTOM; "
                        "SKIP; STATUS; GO TOP; STATUS",
                        &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("Number of records:   3"), std::string::npos) << out;
  EXPECT_NE(out.find("    2  QTY         N             5      1"), std::string::npos) << out;
  EXPECT_NE(out.find("      2* fig       -2.0"), std::string::npos) << out;
  EXPECT_NE(out.find("Area 1 F: record 3 of 3  BOF() .F.  EOF() .F."), std::string::npos) << out;
  EXPECT_NE(out.find("record 4 of 3  BOF() .F.  EOF() .T."), std::string::npos) << out;
  EXPECT_NE(out.find("record 1 of 3  BOF() .F.  EOF() .F."), std::string::npos) << out;
}

TEST_F(ShellTest, AppendDeleteRecallAndLocks) {
  bool ok = false;
  std::string out = run("USE " + path("fruit") + " SHARED; APPEND BLANK; STATUS; DELETE; STATUS; RECALL; STATUS; "
                        "LOCK 1; LOCK FILE; UNLOCK",
                        &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("record 4 of 4  BOF() .F.  EOF() .F.  DELETED() .F."), std::string::npos) << out;
  EXPECT_NE(out.find("record 4 of 4  BOF() .F.  EOF() .F.  DELETED() .T."), std::string::npos) << out;
  EXPECT_NE(out.find("Locked\nLocked\n"), std::string::npos) << out;
  EXPECT_EQ(readFileBytes(path("FRUIT.DBF")).size(), DbfBuilder().field("NAME", 'C', 8).field("QTY", 'N', 5, 1).headerLength() + 4u * 14 + 1);
}

TEST_F(ShellTest, ErrorsPrintWithTheirCodeAndFailTheScript) {
  bool ok = true;
  std::string out = run("USE " + path("missing"), &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("Error 1800: File open error : "), std::string::npos) << out;
  out = run("GO 1", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("no table is open"), std::string::npos) << out;
}

TEST(ShellWords, CommandsAndWordsSplitOutsideQuotes) {
  EXPECT_EQ(shell::splitCommands("A; B 'x;y'; C"), (std::vector<std::string>{"A", "B 'x;y'", "C"}));
  EXPECT_EQ(shell::splitWords("USE 'my file' ALIAS x"), (std::vector<std::string>{"USE", "my file", "ALIAS", "x"}));
  EXPECT_TRUE(shell::isKeyword("stru", "STRUCTURE"));
  EXPECT_FALSE(shell::isKeyword("str", "STRUCTURE"));
}

}  // namespace
}  // namespace qf::test
