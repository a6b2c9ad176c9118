// CHECK and CHECK REPAIR in the shell: a problem per line and a summary,
// what a repair did and did not do; damage found, or left by a repair, fails
// the command (and a script's exit status) as a check that cannot run does.
#include <cstdio>
#include <string>

#include "shell/shell_fixture.h"
#include "shell/shell_process.h"

namespace qf::test {
namespace {

class CheckCommandTest : public ShellTest {
 protected:
  // FRUIT with an order over its names, then the records rewritten under it
  // as another writer without the index would leave them.
  void orderOverOtherRecords() {
    bool ok = false;
    run("USE " + path("FRUIT") + " EXCLUSIVE; INDEX ON NAME TAG NAME", &ok);
    ASSERT_TRUE(ok);
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("QTY", 'N', 5, 1);
    b.record({"plum", "3.5"}).record({"fig", "-2.0"}, true).record({"kiwi", "10.0"});
    b.write(path("FRUIT.DBF"));
  }
};

TEST_F(CheckCommandTest, ASoundTableHasNoProblems) {
  bool ok = false;
  EXPECT_EQ(run("USE " + path("FRUIT") + " EXCLUSIVE; INDEX ON NAME TAG NAME; INDEX ON QTY TAG QTY FOR QTY > 0; CHECK",
                &ok),
            "Order 1 made and selected\nOrder 2 made and selected\nno problems found\n");
  EXPECT_TRUE(ok);
}

TEST_F(CheckCommandTest, ProblemsArePrintedOnePerLineAndRepairRebuildsTheOrders) {
  orderOverOtherRecords();
  bool ok = false;
  std::string printed = run("USE " + path("FRUIT") + " EXCLUSIVE; CHECK", &ok);
  EXPECT_FALSE(ok) << "damage found fails the command";
  // pear's key stays where plum's is missing.
  EXPECT_NE(printed.find("FRUIT.CDX tag NAME page "), std::string::npos) << printed;
  EXPECT_NE(printed.find(": key of record 1 does not match the record\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\n1 problem found\n"), std::string::npos) << printed;

  printed = run("USE " + path("FRUIT") + " EXCLUSIVE; CHECK REPAIR; CHECK", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(printed, "repaired: orders rebuilt from the table\nno problems found\nno problems found\n");
}

TEST_F(CheckCommandTest, RepairSetsTheHeaderCountAndSaysWhatItCannotMend) {
  std::vector<std::uint8_t> dbf = readFileBytes(path("FRUIT.DBF"));
  dbf[4] = 9;  // the header's record count: 9 of the 3 records on disk
  writeFileBytes(path("FRUIT.DBF"), dbf);
  bool ok = false;
  std::string printed = run("USE " + path("FRUIT") + " EXCLUSIVE; CHECK", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(printed, "FRUIT.DBF: header counts 9 records, the file holds 3\n1 problem found\n");
  printed = run("USE " + path("FRUIT") + " EXCLUSIVE; CHECK REPAIR", &ok);
  EXPECT_TRUE(ok) << "all of it repaired";
  EXPECT_EQ(printed,
            "repaired: header record count set to the 3 whole records in the file (was 9)\nno problems found\n");
  EXPECT_EQ(readFileBytes(path("FRUIT.DBF"))[4], 3);

  // A read-only table is checked but not changed.
  orderOverOtherRecords();
  printed = run("USE " + path("FRUIT") + " NOUPDATE; CHECK REPAIR", &ok);
  EXPECT_FALSE(ok) << "what could not be repaired fails the command";
  EXPECT_NE(printed.find("not repaired: nothing repaired: a repair needs the table opened exclusively"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("\n1 problem found\n"), std::string::npos) << printed;
}

TEST_F(CheckCommandTest, ACheckThatCannotRunFailsTheCommand) {
  bool ok = true;
  std::string printed = run("CHECK", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(printed.find("Error"), std::string::npos) << printed;
  ok = true;
  printed = run("USE " + path("FRUIT") + "; CHECK EVERYTHING", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(printed.find("usage: CHECK [REPAIR]"), std::string::npos) << printed;
}

// A script learns the verdict from the shell's exit status: 1 while damage
// remains, 0 once clean; the count is printed either way.
TEST_F(CheckCommandTest, AScriptsExitStatusSaysWhetherTheTableIsClean) {
  orderOverOtherRecords();
  struct Case {
    const char* what;
    std::vector<std::string> commands;
    int status;
  };
  const std::string use = "USE " + path("FRUIT") + " EXCLUSIVE";
  const Case cases[] = {
      {"damage found", {use, "CHECK"}, 1},
      {"damage repaired", {use, "CHECK REPAIR"}, 0},
      {"clean", {use, "CHECK"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeScript(path("check.prg"), c.commands);
    platform::ChildProcess* shell = startShell(path("check.prg"));
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(platform::waitProcess(shell), c.status);
  }
}

// Records 'a','a','b' under a unique order: moving the holder of 'a' away
// drops the value's only key (the upkeep every writer of the format
// shares), so the order lacks a value while every key it holds is right.
// That is a stale order REINDEX restores, not damage; beside any wrong key
// (the table rewritten behind the order's back) it is damage.
TEST_F(CheckCommandTest, AUniqueOrderLackingAValueIsStaleUntilReindexed) {
  const std::string use = "USE " + path("U") + " EXCLUSIVE";
  const std::string stale = "CREATE " + path("U") +
                            " FIELDS n C 1; APPEND BLANK; REPLACE n WITH 'a'; APPEND BLANK; REPLACE n WITH 'a'; "
                            "APPEND BLANK; REPLACE n WITH 'b'; INDEX ON n TAG n UNIQUE; GO 1; REPLACE n WITH 'c'; CLOSE";
  auto warning = [](int record) {
    return "warning: U.CDX tag N: no key of the value of record " + std::to_string(record) +
           " (a stale unique order: REINDEX or CHECK REPAIR restores it)\n";
  };
  auto missing = [](int record) {
    return "U.CDX tag N: no key for record " + std::to_string(record) + " (nor any record of its key value)\n";
  };
  struct Case {
    const char* what;
    std::vector<const char*> records;  // the table rewritten under the order (keys c:1, b:3); empty: as left
    bool rootMarkCleared;              // the tag's one page (a root leaf of two keys) loses its root attribute
    bool clean;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"as the upkeep left it", {}, false, true, {warning(2), "no problems found (1 warning)\n"}},
      {"two values lacking", {"c", "a", "b", "d"}, false, true,
       {warning(2), warning(4), "no problems found (2 warnings)\n"}},
      {"a key not of its record", {"x", "a", "b"}, false, false,
       {": key of record 1 does not match the record\n", missing(1), missing(2), "3 problems found\n"}},
      {"a key past the table", {"c", "a"}, false, false,
       {": key of record 3, past the table's 2 records\n", missing(2), "2 problems found\n"}},
      {"a page at fault", {}, true, false, {": root attribute misplaced\n", missing(2), "2 problems found\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(path("U.DBF").c_str());
    std::remove(path("U.CDX").c_str());
    bool ok = false;
    run(stale, &ok);
    ASSERT_TRUE(ok);
    if (!c.records.empty()) {
      DbfBuilder b;
      b.field("N", 'C', 1);
      for (const char* record : c.records) b.record({record});
      b.write(path("U.DBF"));
    }
    if (c.rootMarkCleared) {
      std::vector<std::uint8_t> cdx = readFileBytes(path("U.CDX"));
      int cleared = 0;
      for (std::size_t page = 0; page + 512 <= cdx.size(); page += 512) {
        if (cdx[page] == 3 && cdx[page + 1] == 0 && cdx[page + 2] == 2 && cdx[page + 3] == 0) {
          cdx[page] = 2;
          ++cleared;
        }
      }
      ASSERT_EQ(cleared, 1);
      writeFileBytes(path("U.CDX"), cdx);
    }
    std::string printed = run(use + "; CHECK", &ok);
    EXPECT_EQ(ok, c.clean) << printed;
    for (const std::string& line : c.lines) EXPECT_NE(printed.find(line), std::string::npos) << line << printed;
    EXPECT_EQ(printed.find(c.clean ? "nor any record" : "warning"), std::string::npos) << printed;
  }

  std::remove(path("U.DBF").c_str());
  std::remove(path("U.CDX").c_str());
  bool ok = false;
  run(stale, &ok);
  ASSERT_TRUE(ok);
  std::string printed = run(use + "; REINDEX; CHECK; SET ORDER TO n; SEEK 'a'; ? RECNO()", &ok);
  EXPECT_TRUE(ok) << printed;
  EXPECT_NE(printed.find("no problems found\n2\n"), std::string::npos) << printed;
  // CHECK REPAIR restores it as REINDEX does.
  std::remove(path("U.DBF").c_str());
  std::remove(path("U.CDX").c_str());
  run(stale, &ok);
  ASSERT_TRUE(ok);
  printed = run(use + "; CHECK REPAIR; CHECK; SET ORDER TO n; SEEK 'a'; ? RECNO()", &ok);
  EXPECT_TRUE(ok) << printed;
  EXPECT_NE(printed.find("repaired: orders rebuilt from the table"), std::string::npos) << printed;
  EXPECT_NE(printed.find("no problems found\n2\n"), std::string::npos) << printed;
}

// A byte of a tag's name flipped in the tag directory: the name is no name
// (or not the one its order was opened under), and CHECK says so.
TEST_F(CheckCommandTest, ATagNameThatIsNoNameIsDamage) {
  struct Case {
    char flipped;  // in place of NAME's A
    const char* shown;
  };
  const Case cases[] = {{'\x01', "N\\x01ME"}, {' ', "N ME"}, {'a', "NaME"}, {'-', "N-ME"}, {'\xC9', "N\\xC9ME"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    writeFruit();
    std::remove(path("FRUIT.CDX").c_str());
    bool ok = false;
    run("USE " + path("FRUIT") + " EXCLUSIVE; INDEX ON QTY TAG QTY; INDEX ON NAME TAG NAME", &ok);
    ASSERT_TRUE(ok);
    // The directory's leaf keeps NAME's bytes last in its page.
    std::vector<std::uint8_t> cdx = readFileBytes(path("FRUIT.CDX"));
    std::size_t at = 0;
    for (std::size_t page = 512; page + 512 <= cdx.size(); page += 512) {
      if (std::string(cdx.begin() + page + 508, cdx.begin() + page + 512) == "NAME") at = page + 509;
    }
    ASSERT_NE(at, 0u);
    cdx[at] = static_cast<std::uint8_t>(c.flipped);
    writeFileBytes(path("FRUIT.CDX"), cdx);
    std::string printed = run("USE " + path("FRUIT") + " EXCLUSIVE; CHECK", &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(printed.find("FRUIT.CDX page "), std::string::npos) << printed;
    EXPECT_NE(printed.find(": tag directory: tag name \"" + std::string(c.shown) +
                           "\" is not a name (letters, digits and underscore, upper case, starting with a letter, "
                           "at most 10)\n"),
              std::string::npos)
        << printed;
  }
}

}  // namespace
}  // namespace qf::test
