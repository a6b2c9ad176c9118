// A query set in one process while another appends records and changes
// their key fields. The bitmap is a snapshot: a record the other process
// changed keeps the bit it had when the query was built, a record it
// appended has none, and a record this process wrote itself follows its new
// contents. Setting the query again sees everything as it is now.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "query/query_fixture.h"
#include "support/helper_host.h"
#include "support/helper_process.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

constexpr int kRecords = 600;
constexpr int kWriterOperations = 300;
constexpr std::uint16_t kNameField = 1, kNumField = 2;

bool waitForFile(const std::string& file) {
  for (int i = 0; i < 3000; ++i) {
    if (std::filesystem::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string numberText(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%6d", value);
  return text;
}

std::uint16_t putField(const DriverMethodTable& m, WORKAREA* wa, std::uint16_t field, const std::string& text) {
  std::string copy = text;
  VALUE value{};
  value.type = kValueText;
  value.length = static_cast<std::uint16_t>(copy.size());
  value.payload.pointer = copy.data();
  return m.dbfPutValue(wa, field, &value);
}

// Waits for the go file, then changes NUM (and now and then NAME) of odd
// records under their lock and appends records, each flushed at once. Each
// record it changed goes on a line of its log; then it writes the done file.
QF_TEST_HELPER(sharedQueryWriter) {
  const std::string& table = arguments.at(0);
  const std::string& go = arguments.at(1);
  std::ofstream log(arguments.at(2));
  const std::string& done = arguments.at(3);
  std::mt19937 random(static_cast<unsigned>(std::stoul(arguments.at(4))));
  return inHelperHost(table, 0, [&](const DriverMethodTable& m, WORKAREA* wa) {
    wa->task->lockWait = 5;
    if (!waitForFile(go)) return 20;
    for (int op = 0; op < kWriterOperations; ++op) {
      if (random() % 4 == 0) {
        if (m.dbfAppend(wa, 0) != 1) return 21;
        if (putField(m, wa, kNameField, "w") != 1 || putField(m, wa, kNumField, numberText(random() % 1000)) != 1) {
          return 22;
        }
        if (m.dbfFlush(wa) != 1) return 23;
        VALUE here{};
        here.type = kValueInt32;
        m.dbfRecno(wa, &here);
        log << here.payload.integer << '\n' << std::flush;
        continue;
      }
      const std::int32_t record = 1 + 2 * static_cast<std::int32_t>(random() % (kRecords / 2));
      DBLOCKINFO lock{};
      lock.method = 2;
      lock.record = record;
      if (m.dbfLock(wa, &lock) != 1 || lock.result != 1) return 24;
      if (m.dbfGo(wa, static_cast<std::uint32_t>(record)) != 1) return 25;
      if (putField(m, wa, kNumField, numberText(static_cast<int>(random() % 1000))) != 1) return 26;
      if (random() % 3 == 0 && putField(m, wa, kNameField, random() % 2 ? "a" : "b") != 1) return 27;
      if (m.dbfFlush(wa) != 1) return 28;
      m.dbfUnlock(wa, 0);
      log << record << '\n' << std::flush;
    }
    log.close();
    std::ofstream(done) << "1";
    return 0;
  });
}

class SharedQueryTest : public QueryTest {
 protected:
  // Table `name` with its two tags, opened shared in a new area.
  void openShared(const std::string& name) {
    DbfBuilder table;
    table.field("NAME", 'C', 4).field("NUM", 'N', 6);
    for (int i = 1; i <= kRecords; ++i) table.record({i % 3 == 0 ? "a" : "b", std::to_string(i * 37 % 1000)});
    table.write(path(name));
    WORKAREA* wa = openTable(name);
    ASSERT_NE(wa, nullptr);
    OrderCalls orders(m());
    ASSERT_EQ(orders.create(wa, {.key = "NUM", .tag = "NUM"}), 1);
    ASSERT_EQ(orders.create(wa, {.key = "NAME", .tag = "NAME"}), 1);
    ASSERT_TRUE(closeTable(wa));
    wa_ = openTable(name, nullptr, true);
    ASSERT_NE(wa_, nullptr) << ::testing::PrintToString(errorCodes());
    task().context().lockWait = 5;
    ASSERT_EQ(OrderCalls(m()).focus(wa_, 0), 1);
  }

  std::set<std::int32_t> visible() {
    std::vector<std::int32_t> walked = visibleForward(wa_, 4 * kRecords);
    return {walked.begin(), walked.end()};
  }

  // A walk while the other process appends: only its steps are checked.
  void walkMeanwhile() {
    EXPECT_EQ(m().dbfGoTop(wa_), 1) << ::testing::PrintToString(takeErrorCodes());
    for (int steps = 0; !eof(wa_) && steps < 4 * kRecords; ++steps) {
      ASSERT_EQ(m().dbfSkipFilter(wa_, 1), 1) << ::testing::PrintToString(takeErrorCodes());
    }
  }

  // The reader's own change of an even record, under its lock.
  void changeOwn(std::int32_t record, int number) {
    DBLOCKINFO lock{};
    lock.method = 2;
    lock.record = record;
    ASSERT_EQ(m().dbfLock(wa_, &lock), 1);
    const std::int32_t granted = lock.result;  // a copy: the record is packed
    ASSERT_EQ(granted, 1);
    ASSERT_EQ(m().dbfGo(wa_, static_cast<std::uint32_t>(record)), 1);
    ASSERT_EQ(putText(wa_, kNumField, numberText(number)), 1);
    ASSERT_EQ(m().dbfFlush(wa_), 1) << ::testing::PrintToString(takeErrorCodes());
    ASSERT_EQ(m().dbfUnlock(wa_, 0), 1);
  }

  WORKAREA* wa_ = nullptr;
};

TEST_F(SharedQueryTest, TheBitmapIsASnapshotOfWhatOthersWrote) {
  struct Query {
    const char* text;
    std::uint16_t verdict;
  };
  int round = 0;
  for (const Query& q : {Query{"NUM > 500", 2}, Query{"NUM > 500 .AND. NAME = 'a'", 2},
                         Query{"NUM > 500 .AND. RECNO() > 0", 1}}) {
    SCOPED_TRACE(q.text);
    const std::string n = std::to_string(++round);
    openShared("S" + n + ".DBF");
    if (::testing::Test::HasFatalFailure()) return;
    const std::set<std::int32_t> before = plainlySelected(wa_, q.text);
    ASSERT_EQ(testQuery(wa_, q.text), q.verdict);
    ASSERT_EQ(setQuery(wa_, q.text), 1);
    const std::string done = path("done" + n);
    HelperProcess* writer = startHelper("sharedQueryWriter", {path("S" + n + ".DBF"), path("go" + n),
                                                              path("writer" + n + ".log"), done, n});
    std::ofstream(path("go" + n)) << "1";
    // Meanwhile this process walks and changes even records of its own.
    std::set<std::int32_t> own;
    for (int step = 0; step < 40 && !std::filesystem::exists(done); ++step) {
      std::int32_t record = 2 * (1 + step * 7 % (kRecords / 2));
      changeOwn(record, step * 53 % 1000);
      own.insert(record);
      walkMeanwhile();
    }
    ASSERT_EQ(waitHelper(writer), 0);
    ASSERT_TRUE(std::filesystem::exists(done));
    ASSERT_TRUE(errorCodes().empty()) << ::testing::PrintToString(takeErrorCodes());
    std::set<std::int32_t> theirs;
    {
      std::ifstream log(path("writer" + n + ".log"));
      for (std::int32_t record = 0; log >> record;) theirs.insert(record);
    }
    ASSERT_FALSE(theirs.empty());

    const std::set<std::int32_t> now = plainlySelected(wa_, q.text);
    const std::set<std::int32_t> seen = visible();
    const std::int32_t records = recCount(wa_);
    ASSERT_GT(records, kRecords);
    for (std::int32_t record = 1; record <= records; ++record) {
      const bool shown = seen.count(record) != 0;
      if (theirs.count(record) == 0) {
        // Untouched, or written here: as the record is now.
        EXPECT_EQ(shown, now.count(record) != 0) << "record " << record << (own.count(record) ? " (own)" : "");
      } else if (record > kRecords) {
        EXPECT_FALSE(shown) << "appended by the other process: no bit";
      } else if (q.verdict == 2) {
        EXPECT_EQ(shown, before.count(record) != 0) << "record " << record << ": the bit it was built with";
      } else {
        // A partial query tests its candidates as they are now.
        EXPECT_EQ(shown, before.count(record) != 0 && now.count(record) != 0) << "record " << record;
      }
    }
    EXPECT_EQ(queryCount(wa_), static_cast<std::int32_t>(seen.size()));
    // Set again, the query sees what the records hold now.
    ASSERT_EQ(m().dbfClearQuery(wa_), 1);
    ASSERT_EQ(setQuery(wa_, q.text), 1);
    EXPECT_EQ(visible(), now);
    EXPECT_EQ(queryCount(wa_), static_cast<std::int32_t>(now.size()));
    EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(takeErrorCodes());
    EXPECT_TRUE(closeTable(wa_));
  }
}

}  // namespace
}  // namespace qf::test
