// A reader walking and seeking an order while another process rebuilds the
// same index file again and again: every walk is whole and in key order, and
// once the other process changed the order the reader's next step follows
// the new order, not pages it kept from before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/driver_fixture.h"
#include "support/helper_host.h"
#include "support/helper_process.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

constexpr int kRecords = 400;
constexpr int kMinimumRebuilds = 5;
constexpr int kWalks = 25;
constexpr std::size_t kNameLength = 8;

std::string nameOf(int record) {
  // Spread over the alphabet so that the key order is not the record order.
  std::string name;
  int n = record * 7919 % 9973;
  for (int i = 0; i < 4; ++i, n /= 26) name += static_cast<char>('b' + n % 24);
  return name;
}

bool waitForFile(const std::string& file) {
  for (int i = 0; i < 3000; ++i) {
    if (std::filesystem::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void signal(const std::string& file) { std::ofstream(file) << "1"; }

// Record 1's name in round `round`: at the top of the order in even rounds,
// at the bottom in odd ones, so that each rebuild writes other pages.
std::string roundName(int round) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%05d", round % 2 == 0 ? 'a' : 'z', round % 100000);
  return text;
}

// Gives record 1 a name, holding the record's lock until the index is
// rebuilt: whoever holds the file lock sees records and index agree.
int renameAndRebuild(const DriverMethodTable& m, WORKAREA* wa, const std::string& name) {
  DBLOCKINFO lock{1, 2, 0, nullptr, 0};
  m.dbfLock(wa, &lock);
  if (!lock.result || m.dbfGo(wa, 1) != 1) return 1;
  VALUE value{};
  value.type = kValueText;
  value.length = static_cast<std::uint16_t>(name.size());
  value.payload.pointer = const_cast<char*>(name.data());
  if (m.dbfPutValue(wa, 1, &value) != 1 || m.dbfFlush(wa) != 1) return 2;
  int rebuilt = OrderCalls(m).rebuild(wa) == 1 ? 0 : 3;
  m.dbfUnlock(wa, 0);
  return rebuilt;
}

// Opens the table shared with its single-order index and, round after round
// until the reader has walked enough, renames record 1 and rebuilds the
// index; then, when told, gives record 1 a name that sorts right after the
// name of record 2 and rebuilds once more.
QF_TEST_HELPER(rebuildSharedOrder) {
  const std::string& folder = arguments.at(0);
  return inHelperHost(folder + "T.DBF", 0, [&](const DriverMethodTable& m, WORKAREA* wa) {
    wa->task->lockWait = 5;
    OrderCalls orders(m);
    if (!orders.add(wa, folder + "T.IDX")) return 20;
    signal(folder + "writer-ready");
    // Until the reader has walked enough, and at least a few times; a
    // reader that has gone leaves the writer a minute at the most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int round = 0; round < kMinimumRebuilds || !std::filesystem::exists(folder + "walked"); ++round) {
      // A record lock the reader's file lock kept out for the whole lock
      // wait (a loaded machine) is no fault: the round is tried again.
      int result = renameAndRebuild(m, wa, roundName(round));
      if (result == 1) --round;
      else if (result != 0) return 21;
      if (std::chrono::steady_clock::now() > deadline) return 26;
      // A pause, as between a writer's changes, lets the reader's polling
      // lock in now and then.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    signal(folder + "rebuilt");
    if (!waitForFile(folder + "change")) return 22;
    int result = 1;
    while (result == 1 && std::chrono::steady_clock::now() <= deadline + std::chrono::minutes(1)) {
      result = renameAndRebuild(m, wa, nameOf(2) + "a");
    }
    if (result != 0) return 23;
    signal(folder + "changed");
    return 0;
  });
}

class SharedReaderTest : public DriverTest {
 protected:
  // The current record's name, read through the driver.
  std::string nameHere() { return readTextField(wa_, 1, kNameLength); }

  // One step of a walk; false when it failed. A step that waited the whole
  // lock wait for the other process's lock is a lock wait, not a fault:
  // the walk starts again.
  bool step(const std::function<std::uint16_t()>& move, bool& lockWaitRanOut) {
    auto start = std::chrono::steady_clock::now();
    if (move() == 1) return true;
    auto waited = std::chrono::steady_clock::now() - start;
    lockWaitRanOut = waited >= std::chrono::seconds(task().context().lockWait);
    if (!lockWaitRanOut) ADD_FAILURE() << "a step failed without waiting for a lock";
    return false;
  }

  // Go top and skip to the end; false when a step failed.
  bool walk(std::vector<std::string>& names, std::vector<std::int32_t>& records) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      names.clear();
      records.clear();
      bool lockWaitRanOut = false;
      bool whole = step([&] { return m().dbfGoTop(wa_); }, lockWaitRanOut);
      while (whole && !eof(wa_) && names.size() <= static_cast<std::size_t>(kRecords)) {
        names.push_back(nameHere());
        records.push_back(recno(wa_));
        whole = step([&] { return m().dbfSkip(wa_, 1); }, lockWaitRanOut);
      }
      if (whole) return true;
      if (!lockWaitRanOut) return false;
    }
    ADD_FAILURE() << "three walks in a row ran out of lock waits";
    return false;
  }

  WORKAREA* wa_ = nullptr;
};

TEST_F(SharedReaderTest, AReaderSeesWholeOrdersWhileAnotherProcessRebuildsThem) {
  DbfBuilder table;
  table.field("NAME", 'C', kNameLength);
  for (int i = 1; i <= kRecords; ++i) table.record({nameOf(i)});
  table.write(path("T.DBF"));
  {
    WORKAREA* maker = openTable("T.DBF");
    ASSERT_NE(maker, nullptr);
    ASSERT_EQ(OrderCalls(m()).create(maker, {.key = "NAME", .bag = path("T.IDX")}), 1);
    ASSERT_TRUE(closeTable(maker));
  }
  wa_ = openTable("T.DBF", nullptr, true);
  ASSERT_NE(wa_, nullptr);
  task().context().lockWait = 5;
  ASSERT_EQ(OrderCalls(m()).add(wa_, path("T.IDX")), 1) << ::testing::PrintToString(takeErrorCodes());


  HelperProcess* writer = startHelper("rebuildSharedOrder", {path("")});
  ASSERT_NE(writer, nullptr);
  ASSERT_TRUE(waitForFile(path("writer-ready")));
  int walks = 0;
  std::vector<std::string> names;
  std::vector<std::int32_t> records;
  std::vector<std::int32_t> everyRecord;
  for (int i = 1; i <= kRecords; ++i) everyRecord.push_back(i);
  while (walks < kWalks) {
    SCOPED_TRACE("walk " + std::to_string(walks));
    // Under the file lock the other process changes no record.
    DBLOCKINFO fileLock{0, 1, 0, nullptr, 0};
    m().dbfLock(wa_, &fileLock);
    ASSERT_TRUE(+fileLock.result) << ::testing::PrintToString(takeErrorCodes());
    ASSERT_TRUE(walk(names, records)) << ::testing::PrintToString(takeErrorCodes());
    m().dbfUnlock(wa_, 0);
    ASSERT_TRUE(std::is_sorted(names.begin(), names.end())) << "a walk during the rebuilds is out of key order";
    std::sort(records.begin(), records.end());
    ASSERT_EQ(records, everyRecord) << "a walk during the rebuilds is not the whole order";
    ++walks;
    // A seek during the rebuilds finds its key too.
    std::string text = nameOf(walks % kRecords + 1);
    EXPECT_TRUE(seekText(wa_, text)) << text;
    EXPECT_EQ(nameHere().substr(0, text.size()), text);
    ASSERT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
  }
  signal(path("walked"));
  ASSERT_TRUE(waitForFile(path("rebuilt")));

  // On record 2's key; the other process renames record 1 to sort right
  // after it and rebuilds: the next step goes to record 1.
  ASSERT_TRUE(seekText(wa_, nameOf(2)));
  ASSERT_EQ(recno(wa_), 2);
  signal(path("change"));
  ASSERT_TRUE(waitForFile(path("changed")));
  ASSERT_EQ(m().dbfSkip(wa_, 1), 1);
  EXPECT_EQ(recno(wa_), 1) << "the step followed pages from before the other process's change";
  EXPECT_EQ(nameHere(), (nameOf(2) + "a" + std::string(kNameLength, ' ')).substr(0, kNameLength));
  EXPECT_EQ(waitHelper(writer), 0);
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

}  // namespace
}  // namespace qf::test
