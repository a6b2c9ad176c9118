// Changes of shared records: REPLACE, DELETE and RECALL lock a record they
// change for the command and read it again first; waits follow SET LOCKWAIT;
// at a terminal the lock prompt is answered from the input.
#include <chrono>
#include <sstream>

#include "shell/shell_fixture.h"
#include "shell/shell_process.h"
#include "support/helper_host.h"
#include "support/lock_holder.h"

namespace qf::test {
namespace {

// Arguments: table, record. Exits 1 when another process holds the record's
// lock, 0 when it is free.
QF_TEST_HELPER(recordLockedElsewhere) {
  std::int32_t record = std::stoi(arguments.at(1));
  return inHelperHost(arguments.at(0), 0, [&](const DriverMethodTable& m, WORKAREA* wa) {
    DBLOCKINFO test{};
    test.method = 3;
    test.record = record;
    m.dbfLock(wa, &test);
    return test.result != 0 ? 1 : 0;
  });
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Another process holds record 1: each change fails after the wait, with a
// message, and the record is as it was.
TEST_F(ShellTest, AChangeOfARecordLockedElsewhereWaitsAndFails) {
  std::vector<std::uint8_t> before = readFileBytes(path("FRUIT.DBF"));
  for (const char* change : {"REPLACE qty WITH 1", "DELETE", "GO 3; RECALL RECORD 1", "DELETE ALL"}) {
    SCOPED_TRACE(change);
    LockHolder holder(path("FRUIT.DBF"), 1, 0, dir_);
    ASSERT_TRUE(holder.holding());
    bool ok = true;
    auto start = std::chrono::steady_clock::now();
    std::string out = run("USE " + path("fruit") + " SHARED; SET LOCKWAIT 2; " + change, &ok);
    double took = secondsSince(start);
    task().context().lockWait = 1;
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "Error: record 1 is locked by another user\n");
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 15);
    EXPECT_EQ(holder.letGo(), 0);
    EXPECT_EQ(readFileBytes(path("FRUIT.DBF")), before);
  }
}

// The lock a command took is gone after it; one taken with LOCK stays.
TEST_F(ShellTest, ACommandsOwnRecordLockEndsWithIt) {
  std::ostringstream out;
  shell::Shell shell(engine(), out);
  ASSERT_TRUE(shell.runCommandString("USE " + path("fruit") + " SHARED; REPLACE qty WITH 4 ALL; LOCK 2")) << out.str();
  EXPECT_EQ(runHelper("recordLockedElsewhere", {path("FRUIT.DBF"), "1"}), 0) << "record 1 is free after REPLACE";
  EXPECT_EQ(runHelper("recordLockedElsewhere", {path("FRUIT.DBF"), "2"}), 1) << "LOCK 2 holds";
  ASSERT_TRUE(shell.runCommandString("GO 2; REPLACE qty WITH 5; DELETE")) << out.str();
  EXPECT_EQ(runHelper("recordLockedElsewhere", {path("FRUIT.DBF"), "2"}), 1) << "record 2 stays locked by LOCK";
  ASSERT_TRUE(shell.runCommandString("UNLOCK")) << out.str();
  EXPECT_EQ(runHelper("recordLockedElsewhere", {path("FRUIT.DBF"), "2"}), 0);
  freeAreas();
}

// A terminal session: the prompt reads its answer from the input; ENTER
// retries, N gives up, and the end of the input gives up.
TEST_F(ShellTest, TheLockPromptReadsItsAnswerFromTheInput) {
  struct Case {
    const char* answers;
    int prompts;
  };
  const Case cases[] = {{"", 1}, {"N\n", 1}, {"n\r\n", 1}, {"\n", 2}, {"\n\nno\n", 3}};
  const std::string prompt = "Waiting for lock. Press ENTER to retry, or type N to give up: ";
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.answers)));
    LockHolder holder(path("FRUIT.DBF"), -1, 0, dir_);
    ASSERT_TRUE(holder.holding());
    std::istringstream in("USE " + path("fruit") + " SHARED\nSET LOCKWAIT 1\nAPPEND BLANK\n" + c.answers);
    std::ostringstream out;
    auto start = std::chrono::steady_clock::now();
    bool ok = true;
    {
      shell::Shell shell(engine(), out);
      ok = shell.runStream(in, true);
      freeAreas();
    }
    double took = secondsSince(start);
    task().context().lockWait = 1;
    EXPECT_FALSE(ok);
    std::string printed = out.str();
    std::size_t found = 0;
    int prompts = 0;
    while ((found = printed.find(prompt, found)) != std::string::npos) ++prompts, ++found;
    EXPECT_EQ(prompts, c.prompts) << printed;
    EXPECT_NE(printed.find("Error 1700: File or record lock error\n"), std::string::npos) << printed;
    EXPECT_GE(took, 0.9 * c.prompts);
    EXPECT_LT(took, 10.0 * c.prompts);
    EXPECT_EQ(task().lockPrompt, nullptr) << "the prompt goes with the stream";
    EXPECT_EQ(holder.letGo(), 0);
  }
}

// Four shells, each adding 1 to the same field 2,000 times: none of the
// additions is lost.
TEST_F(ShellTest, FourShellsAddingToOneRecordLoseNothing) {
  DbfBuilder b;
  b.field("N", 'N', 10).record({"0"});
  b.write(path("COUNTER.DBF"));
  std::vector<std::string> commands = {"USE " + path("counter") + " SHARED", "SET LOCKWAIT 60"};
  commands.insert(commands.end(), 2000, "REPLACE n WITH n + 1");
  writeScript(path("add.prg"), commands);
  auto start = std::chrono::steady_clock::now();
  std::vector<platform::ChildProcess*> shells;
  for (int i = 0; i < 4; ++i) shells.push_back(startShell(path("add.prg")));
  for (platform::ChildProcess* child : shells) {
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(platform::waitProcess(child), 0);
  }
  EXPECT_LT(secondsSince(start), 240);
  bool ok = false;
  EXPECT_EQ(run("USE " + path("counter") + "; ? n", &ok), "      8000\n");
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace qf::test
