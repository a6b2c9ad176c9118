// A process killed in the middle of a run of appends with tags open: every
// record it was told was written is in the table; the checker either finds
// the index whole or names what is wrong with it; and rebuilding the tags
// makes them whole and equal to the records.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "index/stored_keys.h"
#include "orders/order_model.h"
#include "support/driver_fixture.h"
#include "support/helper_host.h"
#include "support/helper_process.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// NAME C12, N N8.
constexpr std::size_t kName = 1, kNumber = 13;

std::string appendedRecord(int i) {
  char text[32];
  std::snprintf(text, sizeof text, " r%-11d%8d", (i * 7919) % 100000, i);
  return text;
}

// Appends records until it is stopped; after each one the driver said it
// wrote, its number goes on a line of the progress file.
QF_TEST_HELPER(endlessAppender) {
  const std::string& table = arguments.at(0);
  const std::string& progress = arguments.at(1);
  return inHelperHost(table, 0, [&](const DriverMethodTable& m, WORKAREA* wa) {
    std::ofstream out(progress, std::ios::binary | std::ios::app);
    for (int i = 1;; ++i) {
      std::string record = appendedRecord(i);
      if (!m.dbfAppend(wa, 0)) return 20;
      if (!m.dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(record.data()))) return 21;
      if (!m.dbfFlush(wa)) return 22;
      out << i << '\n' << std::flush;
    }
  });
}

// The last whole line of the progress file.
int acknowledged(const std::string& progress) {
  std::ifstream in(progress, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t end = text.rfind('\n');
  if (end == std::string::npos) return 0;
  std::size_t begin = text.rfind('\n', end - 1);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return std::atoi(text.substr(begin, end - begin).c_str());
}

class KilledWriterTest : public DriverTest {};

TEST_F(KilledWriterTest, AcknowledgedRecordsSurviveAndARebuildMakesTheTagsWhole) {
  DbfBuilder().field("NAME", 'C', 12).field("N", 'N', 8).write(path("K.DBF"));
  WORKAREA* wa = openTable("K.DBF");
  ASSERT_NE(wa, nullptr);
  OrderCalls orders(m());
  ASSERT_EQ(orders.create(wa, {.key = "NAME", .tag = "NAME"}), 1);
  ASSERT_EQ(orders.create(wa, {.key = "N", .tag = "N", .descending = true}), 1);
  ASSERT_TRUE(closeTable(wa));

  const std::string progress = path("progress.txt");
  HelperProcess* writer = startHelper("endlessAppender", {path("K.DBF"), progress});
  ASSERT_NE(writer, nullptr);
  for (int i = 0; i < 2400 && acknowledged(progress) < 600; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(killHelper(writer));
  waitHelper(writer);
  const int done = acknowledged(progress);
  ASSERT_GE(done, 600) << "the writer never got far";

  wa = openTable("K.DBF");
  ASSERT_NE(wa, nullptr);
  const std::int32_t count = recCount(wa);
  ASSERT_GE(count, done);
  std::vector<RecordImage> records;
  for (std::int32_t r = 1; r <= count; ++r) {
    ASSERT_EQ(m().dbfGo(wa, static_cast<std::uint32_t>(r)), 1);
    records.push_back(recordBytes(wa));
    if (r <= done) {
      ASSERT_EQ(records.back(), appendedRecord(r)) << "acknowledged record " << r;
    }
  }
  OrderModel model({
      {"NAME", [](const RecordImage& r) { return r.substr(kName, 12); }, nullptr},
      {"N", [](const RecordImage& r) { return numericKey(fieldNumber(r, kNumber, 8)); }, nullptr, false, false},
  });
  model.start(records);

  std::vector<std::string> problems = indexProblems(wa, path("K.CDX"));
  for (const std::string& problem : problems) EXPECT_FALSE(problem.empty()) << "a problem says what it is";
  if (problems.empty()) {
    // Whole: then every acknowledged record has its key in each tag.
    for (std::uint16_t t = 1; t <= 2; ++t) {
      std::vector<std::uint32_t> stored = storedRecords(wa, t);
      std::vector<bool> seen(static_cast<std::size_t>(count) + 1);
      for (std::uint32_t r : stored) {
        if (r <= static_cast<std::uint32_t>(count)) seen[r] = true;
      }
      for (int r = 1; r <= done; ++r) ASSERT_TRUE(seen[static_cast<std::size_t>(r)]) << "tag " << t << " record " << r;
    }
  }
  takeErrorCodes();

  ASSERT_EQ(orders.rebuild(wa), 1) << ::testing::PrintToString(takeErrorCodes());
  problems = indexProblems(wa, path("K.CDX"));
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  for (std::size_t t = 0; t < model.tags().size(); ++t) {
    auto expected = model.expected(t);
    std::vector<std::uint32_t> stored = storedRecords(wa, static_cast<std::uint16_t>(t + 1));
    ASSERT_EQ(stored.size(), expected.size()) << model.tags()[t].name;
    for (std::size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(stored[i], expected[i].second) << model.tags()[t].name;
  }
}

}  // namespace
}  // namespace qf::test
