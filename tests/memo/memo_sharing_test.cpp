// Two processes writing memo values of one shared table at the same time.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "host/engine.h"
#include "memo/memo_fixture.h"
#include "support/driver_under_test.h"
#include "support/helper_process.h"

namespace qf::test {
namespace {

constexpr std::uint32_t kRecords = 100;
constexpr int kRounds = 6;

// Each round gives a record a text of another length, so values are both
// rewritten in place and moved to new blocks.
std::string textFor(std::uint32_t record, int round) {
  std::string token = "r" + std::to_string(record) + "/" + std::to_string(round) + ";";
  std::size_t length = 20 + static_cast<std::size_t>((record * 7 + static_cast<std::uint32_t>(round) * 53) % 150);
  std::string text;
  while (text.size() < length) text += token;
  text.resize(length);
  return text;
}

// Both writers start together: each announces itself and waits for the other.
bool meetTheOtherWriter(const std::string& mine, const std::string& theirs) {
  std::ofstream(mine) << "ready";
  for (int i = 0; i < 3000; ++i) {
    if (std::filesystem::exists(theirs)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Opens the table shared in a host of its own and writes the memo values of
// the records of one parity, round after round.
QF_TEST_HELPER(writeMemoRecords) {
  const std::string& table = arguments.at(0);
  std::uint32_t parity = static_cast<std::uint32_t>(std::stoi(arguments.at(1)));
  const std::string& folder = arguments.at(2);
  std::string error;
  std::unique_ptr<host::Engine> engine = startDriverUnderTest(&error);
  if (!engine) return 10;
  const DriverMethodTable& m = engine->methods();
  host::Task& task = engine->mainTask();
  task.context().lockWait = 5;
  WORKAREA* wa = task.newWorkArea(1);
  task.select(1);
  DBOPENINFO info{1, table.c_str(), nullptr, 1, 0};
  if (!m.dbfOpen(wa, &info)) return 11;
  if (!meetTheOtherWriter(folder + "ready" + std::to_string(parity), folder + "ready" + std::to_string(1 - parity))) {
    return 12;
  }
  for (int round = 1; round <= kRounds; ++round) {
    for (std::uint32_t record = 1; record <= kRecords; ++record) {
      if (record % 2 != parity) continue;
      if (m.dbfGo(wa, record) != 1) return 20;
      std::string text = textFor(record, round);
      VALUE value{};
      value.type = kValueMemoText;
      value.length = static_cast<std::uint16_t>(text.size());
      value.payload.pointer = text.data();
      if (m.dbfPutValue(wa, 2, &value) != 1) return 21;
    }
    if (m.dbfFlush(wa) != 1) return 22;
  }
  if (!task.errors().empty()) return 30;
  return m.dbfClose(wa) == 1 ? 0 : 23;
}

using MemoSharingTest = MemoTest;

TEST_F(MemoSharingTest, TwoProcessesWritingAtOnceLoseNothing) {
  writeMemoTable(std::vector<std::uint32_t>(kRecords, 0), MemoBuilder(32));
  HelperProcess* odd = startHelper("writeMemoRecords", {path("MEMO.DBF"), "1", path("")});
  HelperProcess* even = startHelper("writeMemoRecords", {path("MEMO.DBF"), "0", path("")});
  ASSERT_NE(odd, nullptr);
  ASSERT_NE(even, nullptr);
  EXPECT_EQ(waitHelper(odd), 0);
  EXPECT_EQ(waitHelper(even), 0);

  WORKAREA* wa = openMemoTable();
  ASSERT_NE(wa, nullptr);
  for (std::uint32_t record = 1; record <= kRecords; ++record) {
    ASSERT_EQ(m().dbfGo(wa, record), 1);
    EXPECT_EQ(memoText(wa), textFor(record, kRounds)) << record;
  }
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
  EXPECT_TRUE(closeTable(wa));

  // The values the records hold lie in blocks of their own.
  std::vector<std::uint8_t> file = memoBytes();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
  std::vector<std::uint32_t> blocks = storedBlocks();
  ASSERT_EQ(blocks.size(), kRecords);
  for (std::uint32_t record = 1; record <= kRecords; ++record) {
    std::uint32_t block = blocks[record - 1];
    EXPECT_EQ(memoValueAt(file, block, 32), textFor(record, kRounds)) << record;
    extents.emplace_back(block * 32ull, block * 32ull + 8 + textFor(record, kRounds).size());
  }
  std::sort(extents.begin(), extents.end());
  for (std::size_t i = 1; i < extents.size(); ++i) {
    EXPECT_LE(extents[i - 1].second, extents[i].first) << "two values share bytes";
  }
  EXPECT_GE(memoNextFree(file) * 32ull, extents.back().second);
}

}  // namespace
}  // namespace qf::test
