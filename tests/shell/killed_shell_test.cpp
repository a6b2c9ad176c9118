// A shell killed between commands loses nothing it reported done: every
// record of the commands it finished is in the table, header count included,
// for the driver and for an independent reader (scripts/reader-checks.sh runs
// this suite with QORFOX_READER_OUT naming the folder the reader checks).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/shell_fixture.h"
#include "shell/shell_process.h"
#include "support/lock_holder.h"

namespace qf::test {
namespace {

class IndependentReadersOfTheShell : public ShellTest {};

bool waitForFile(const std::string& name, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (std::filesystem::exists(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_F(IndependentReadersOfTheShell, ShellKilledBetweenCommands) {
  const char* readerFolder = std::getenv("QORFOX_READER_OUT");
  std::string folder = readerFolder != nullptr && *readerFolder != '\0' ? std::string(readerFolder) + "/" : dir_;
  const std::string table = folder + "SHELLKILLED.DBF";
  DbfBuilder().field("NAME", 'C', 12).field("N", 'N', 6).write(table);
  DbfBuilder().field("X", 'C', 1).write(path("BLOCK.DBF"));
  constexpr int kRecords = 500;
  // The shell appends in an exclusive table, then says it is through by
  // creating a marker table, and then waits for a lock held here until it is
  // killed.
  std::vector<std::string> commands = {"USE " + table};
  for (int i = 1; i <= kRecords; ++i) {
    commands.push_back("APPEND BLANK");
    commands.push_back("REPLACE name WITH 'record " + std::to_string(i) + "', n WITH " + std::to_string(i));
  }
  commands.insert(commands.end(), {"SELECT 2", "CREATE " + path("reached") + " FIELDS x C 1", "SELECT 3",
                                   "USE " + path("block") + " SHARED", "SET LOCKWAIT 60", "APPEND BLANK"});
  writeScript(path("appends.prg"), commands);
  LockHolder holder(path("BLOCK.DBF"), -1, 0, dir_);
  ASSERT_TRUE(holder.holding());
  platform::ChildProcess* shell = startShell(path("appends.prg"));
  ASSERT_NE(shell, nullptr);
  bool reached = waitForFile(path("reached.dbf"), 120);
  EXPECT_TRUE(platform::killProcess(shell));
  EXPECT_EQ(platform::waitProcess(shell), 137) << "killed, not ended";
  holder.letGo();
  ASSERT_TRUE(reached) << "the shell never finished its appends";

  // The header counts every record, as a reader that trusts it needs.
  std::vector<std::uint8_t> bytes = readFileBytes(table);
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24, kRecords);
  bool ok = false;
  std::string out = run("USE " + table + "; COUNT; COUNT FOR TRIM(name) == 'record ' + LTRIM(STR(n))", &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_EQ(out, std::to_string(kRecords) + "\n" + std::to_string(kRecords) + "\n");

  if (folder == dir_) return;
  std::ofstream expected(folder + "SHELLKILLED.json");
  expected << "{\"table\": \"SHELLKILLED.DBF\", \"fields\": [\"NAME\", \"N\"], \"records\": [\n";
  for (int i = 1; i <= kRecords; ++i) {
    expected << (i > 1 ? ",\n" : "") << "  {\"deleted\": false, \"NAME\": \"record " << i << "\", \"N\": " << i << "}";
  }
  expected << "\n]}\n";
}

}  // namespace
}  // namespace qf::test
