// REINDEX in a shell process that is killed at any moment, or whose files
// may not grow past a size (a full disk): afterwards the table opens with
// every tag, each holding all its keys, and CHECK finds nothing wrong.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "shell/shell_fixture.h"
#include "shell/shell_process.h"

namespace qf::test {
namespace {

constexpr int kRecords = 30000;

class KilledReindexTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    table_ = path("BIG");
    DbfBuilder builder;
    builder.field("NAME", 'C', 20).field("N", 'N', 8).field("CODE", 'C', 6);
    std::uint32_t seed = 4242;
    for (int i = 1; i <= kRecords; ++i) {
      seed = seed * 1103515245u + 12345u;
      const unsigned value = (seed >> 8) % 1000000;
      builder.record({"name " + std::to_string(value), std::to_string(i), std::to_string(value % 977)});
    }
    builder.write(table_ + ".DBF");
    bool ok = false;
    std::string made = run("USE " + table_ + " EXCLUSIVE; INDEX ON NAME TAG NAME; INDEX ON N TAG N DESCENDING; "
                           "INDEX ON CODE + NAME TAG BOTH; INDEX ON N TAG ODD FOR N % 2 = 1",
                           &ok);
    ASSERT_TRUE(ok) << made;
    tags_ = run("USE " + table_ + " EXCLUSIVE; DISPLAY INDEXES");
    ASSERT_NE(tags_.find("keys: " + std::to_string(kRecords / 2)), std::string::npos) << tags_;
    writeScript(path("reindex.prg"), {"USE " + table_ + " EXCLUSIVE", "REINDEX"});
  }

  // The tags as they were made, whole, and nothing else in the folder but
  // what the test made (a killed rebuild may leave its unfinished new file:
  // that is removed here and counted).
  int expectWholeTags() {
    EXPECT_EQ(run("USE " + table_ + " EXCLUSIVE; DISPLAY INDEXES"), tags_);
    bool ok = false;
    EXPECT_EQ(run("USE " + table_ + " EXCLUSIVE; CHECK", &ok), "no problems found\n");
    EXPECT_TRUE(ok);
    int leftovers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("IX", 0) == 0) {
        std::filesystem::remove(entry.path());
        ++leftovers;
      }
    }
    return leftovers;
  }

  std::string table_;
  std::string tags_;
};

using Clock = std::chrono::steady_clock;

TEST_F(KilledReindexTest, AShellKilledDuringReindexLeavesEveryTagWhole) {
  // How long a whole REINDEX takes in a process of its own.
  const Clock::time_point begun = Clock::now();
  platform::ChildProcess* shell = startShell(path("reindex.prg"));
  ASSERT_NE(shell, nullptr);
  ASSERT_EQ(platform::waitProcess(shell), 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun);
  EXPECT_EQ(expectWholeTags(), 0);

  std::mt19937 random(20240611);
  // Up to nine tenths of a whole run: process starts vary (much, under an
  // emulator), so some runs still finish before their kill.
  std::uniform_int_distribution<long long> moment(0, whole.count() * 9 / 10);
  constexpr int kTries = 30;
  int killed = 0, unfinished = 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(40);
  for (int attempt = 0; attempt < kTries && Clock::now() < deadline; ++attempt) {
    SCOPED_TRACE("try " + std::to_string(attempt + 1));
    shell = startShell(path("reindex.prg"));
    ASSERT_NE(shell, nullptr);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    platform::killProcess(shell);
    const int status = platform::waitProcess(shell);
    EXPECT_TRUE(status == 137 || status == 0) << status;
    if (status == 137) ++killed;
    unfinished += expectWholeTags();
  }
  // How the kills fell, for whoever reads the log.
  std::cout << "whole REINDEX " << whole.count() / 1000 << " ms; " << killed << " of " << kTries
            << " shells killed, " << unfinished << " in the middle of writing the new index\n";
  EXPECT_GE(killed, kTries / 3);
}

#ifndef _WIN32
// The shell runs under a file-size limit below the index file's size, the
// signal for exceeding it ignored, so that its writes fail as on a full disk.
TEST_F(KilledReindexTest, ReindexOnAFullDiskFailsAndKeepsEveryTag) {
  const auto size = std::filesystem::file_size(table_ + ".CDX");
  const std::string output = path("reindex.out");
  // Blocks of 512 bytes: a quarter of the index file.
  const std::string command = "trap '' XFSZ; ulimit -f " + std::to_string(size / 4 / 512) + "; exec '" +
                              shellExecutable() + "' '" + path("reindex.prg") + "' > '" + output + "' 2>&1";
  const char* arguments[] = {"-c", command.c_str(), nullptr};
  platform::ChildProcess* shell = platform::startProcess("/bin/sh", arguments);
  ASSERT_NE(shell, nullptr);
  platform::waitProcess(shell);
  std::vector<std::uint8_t> printed = readFileBytes(output);
  // The report names the rebuild's work file and the system's reason.
  const std::string text(printed.begin(), printed.end());
  const std::string start = "Error 2500: File write error : " + path("IX");
  const std::string end = " (File too large)\n";
  EXPECT_TRUE(text.size() > start.size() + end.size() && text.compare(0, start.size(), start) == 0 &&
              text.compare(text.size() - end.size(), end.size(), end) == 0 &&
              text.find('\n') == text.size() - 1)
      << text;
  EXPECT_EQ(expectWholeTags(), 0) << "the failed rebuild leaves no file behind";
}
#endif

}  // namespace
}  // namespace qf::test
