// Four processes append and change records of one shared table at once
// while its three tags are open in each: afterwards every record is there
// once, every tag holds exactly the keys of the records, and the pages pass
// the checker.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>

#include "index/stored_keys.h"
#include "orders/order_model.h"
#include "support/driver_fixture.h"
#include "support/helper_host.h"
#include "support/helper_process.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// WHO C2, N N6, NAME C8, AMT N8.
constexpr std::size_t kWho = 1, kNumber = 3, kName = 9, kAmount = 17;
// Each writer is its own process and writes under its own name, so the number of writers also
// multiplies the expected record count.
constexpr int kWriters = 4;
// Even operations append and odd ones change, so each writer adds 1000 records and the four
// together 4000. Only the appends count toward the total; a change may be given up without harm.
constexpr int kOperations = 2000;  // half appends, half changes

// Builds one raw record of 1 + 2 + 6 + 8 + 8 = 25 bytes, where the leading blank is the deletion
// mark. The widths must match the table's fields and the offsets above, since the bytes are stored
// as they are. The name has at most five characters and the amount lies between -10000 and 10000,
// so both fit their eight.
std::string writerRecord(const std::string& who, int number, std::mt19937& random) {
  char text[64];
  std::snprintf(text, sizeof text, " %-2s%6d%-8s%8d", who.c_str(), number,
                ("n" + std::to_string(random() % 5000)).c_str(), static_cast<int>(random() % 20001) - 10000);
  return text;
}

// Appends and changes records (any writer's), each change under the
// record's lock so that it starts from the stored record.
QF_TEST_HELPER(mixedWriter) {
  // The arguments are the table's path, the writer's two-character name and its random seed. Each
  // failing step returns its own number, so the exit code seen by the test names the step.
  const std::string& table = arguments.at(0);
  const std::string& who = arguments.at(1);
  std::mt19937 random(static_cast<unsigned>(std::stoul(arguments.at(2))));
  return inHelperHost(table, 0, [&](const DriverMethodTable& m, WORKAREA* wa) {
    int appended = 0;
    for (int op = 0; op < kOperations; ++op) {
      // Operation 0 is an append, so by the first change the table holds at least one record and a
      // count below 1 is a real failure.
      if (op % 2 == 0) {
        if (!m.dbfAppend(wa, 0)) return 20;
        // Numbers run from 1 within this writer, so name and number together identify the record
        // among all writers' records.
        std::string record = writerRecord(who, ++appended, random);
        if (!m.dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(record.data()))) return 21;
        if (!m.dbfFlush(wa)) return 22;
        continue;
      }
      std::int32_t count = 0;
      if (!m.dbfRecCount(wa, &count) || count < 1) return 23;
      DBLOCKINFO lock{};
      lock.method = 2;
      // The remainder is moved up by one because records count from 1: with 5 records a draw of 12
      // gives 12 % 5 + 1 = 3. The count may include other writers' records, so writers do meet on
      // the same one.
      lock.record = 1 + static_cast<std::int32_t>(random() % static_cast<unsigned>(count));
      // Busy past the lock wait: another change instead.
      if (!m.dbfLock(wa, &lock) || lock.result != 1) continue;
      // The move comes after the lock, so the copy taken next cannot be changed by another writer
      // before it is written back.
      if (!m.dbfGo(wa, static_cast<std::uint32_t>(lock.record))) return 25;
      std::string record(reinterpret_cast<const char*>(wa->dbfArea->recordBuffer), wa->dbfArea->recordLength);
      std::string fresh = writerRecord(who, 0, random);
      // Replaces 16 bytes from offset 9, the name and the amount, and leaves the owner and number
      // alone. The number 0 given to the fresh record is therefore never stored, and a record
      // changed by another writer keeps its identity.
      record.replace(kName, 16, fresh, kName, 16);
      if (!m.dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(record.data()))) return 26;
      if (!m.dbfFlush(wa)) return 27;
      // Released only after the flush, so the next process to lock this record starts from the
      // finished change.
      m.dbfUnlock(wa, 0);
    }
    return m.dbfFlush(wa) ? 0 : 28;
  });
}

class SharedWritersTest : public DriverTest {};

// The tags are built while the table is empty, so each key found at the end got there through the
// writers' appends and changes. The final state is then compared with a model built from the
// records alone.
TEST_F(SharedWritersTest, FourProcessesKeepEveryOrderCurrent) {
  DbfBuilder().field("WHO", 'C', 2).field("N", 'N', 6).field("NAME", 'C', 8).field("AMT", 'N', 8).write(path("S.DBF"));
  WORKAREA* wa = openTable("S.DBF");
  ASSERT_NE(wa, nullptr);
  OrderCalls orders(m());
  // The order of creation fixes the tag numbers 1 to 3. The model below lists its tags in the same
  // order, because the two are matched by position.
  for (const OrderRequest& request : {OrderRequest{.key = "NAME", .tag = "NAME"}, OrderRequest{.key = "AMT", .tag = "AMT"},
                                      OrderRequest{.key = "WHO+STR(N,6)", .tag = "IDENT"}}) {
    ASSERT_EQ(orders.create(wa, request), 1) << request.tag;
  }
  ASSERT_TRUE(closeTable(wa));

  std::vector<HelperProcess*> writers;
  for (int w = 1; w <= kWriters; ++w) {
    // All writers are started before any is waited for, so that they run at the same time. The
    // seeds 7919, 15838 and so on give each its own sequence.
    writers.push_back(startHelper("mixedWriter", {path("S.DBF"), "P" + std::to_string(w), std::to_string(w * 7919)}));
    ASSERT_NE(writers.back(), nullptr);
  }
  for (HelperProcess* writer : writers) EXPECT_EQ(waitHelper(writer), 0);

  wa = openTable("S.DBF");
  ASSERT_NE(wa, nullptr);
  // 4 * 2000 / 2 = 4000, which holds however many changes were skipped for a busy lock.
  const int total = kWriters * kOperations / 2;
  ASSERT_EQ(recCount(wa), total);
  std::vector<RecordImage> records;
  std::set<std::string> identities;
  for (std::int32_t r = 1; r <= total; ++r) {
    ASSERT_EQ(m().dbfGo(wa, static_cast<std::uint32_t>(r)), 1);
    records.push_back(recordBytes(wa));
    // The eight bytes from offset 1 are owner and number, as in "P2     7". A repeated identity
    // would leave the set smaller than the record count.
    identities.insert(records.back().substr(kWho, 8));
  }
  EXPECT_EQ(identities.size(), static_cast<std::size_t>(total)) << "every record once, none blank";
  OrderModel model({
      {"NAME", [](const RecordImage& r) { return r.substr(kName, 8); }, nullptr},
      {"AMT", [](const RecordImage& r) { return numericKey(fieldNumber(r, kAmount, 8)); }, nullptr, false, false},
      {"IDENT", [](const RecordImage& r) { return r.substr(kWho, 8); }, nullptr},
  });
  model.start(records);
  for (std::size_t t = 0; t < model.tags().size(); ++t) {
    std::vector<StoredKey> stored;
    // Tag numbers start at 1 while the model counts from 0.
    ASSERT_TRUE(storedKeys(wa, static_cast<std::uint16_t>(t + 1), stored));
    auto expected = model.expected(t);
    ASSERT_EQ(stored.size(), expected.size()) << model.tags()[t].name;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      // Compared position by position, so the order of records with equal keys counts too. Names
      // are drawn from 5000 values for 4000 records, which makes equal keys very likely.
      ASSERT_EQ(stored[i].record, expected[i].second) << model.tags()[t].name << " key " << i + 1;
      // Where the model's key bytes are not in the stored form, only the sequence of records is
      // compared.
      if (model.tags()[t].keyBytesComparable) {
        ASSERT_EQ(stored[i].key, expected[i].first);
      }
    }
  }
  // Matching keys do not prove that the pages are well formed, so the index file's structure is
  // checked separately.
  std::vector<std::string> problems = indexProblems(wa, path("S.CDX"));
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

}  // namespace
}  // namespace qf::test
