// A table that cannot be read to its end while an order is built from it:
// the build fails with a read error instead of taking the error for the end
// of the table, and no order that lacks keys is left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file/fault_io.h"
#include "index/stored_keys.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// More records than one read-ahead buffer holds, so that the table is read
// in several pieces.
constexpr int kRecords = 3000;

void writeTable(const std::string& file) {
  DbfBuilder builder;
  builder.field("N", 'N', 6).field("NAME", 'C', 20);
  for (int i = 0; i < kRecords; ++i) {
    builder.record({std::to_string((i * 7919) % kRecords), "name " + std::to_string(i % 97)});
  }
  builder.write(file);
}

class OrderReadFaultsTest : public DriverTest {
 protected:
  OrderCalls orders{m()};

  void TearDown() override {
    clearFaults();
    removeFaultIo();
    DriverTest::TearDown();
  }

  // A new table on the fault backend with one order built on a working
  // disk; the index and sort files that the builds make are not on that
  // backend, so only reads of the table fail. `reads` is the count of table
  // reads the build took. Null after a failure.
  WORKAREA* tableWithAnOrder(const std::string& table, bool shared, const OrderRequest& request, int& reads) {
    writeTable(path(table));
    installFaultIo();
    clearFaults();
    WORKAREA* wa = openTable(table, nullptr, shared);
    removeFaultIo();
    if (wa == nullptr) return nullptr;
    clearFaults();
    if (orders.create(wa, request) != 1) {
      ADD_FAILURE() << ::testing::PrintToString(errorCodes());
      return nullptr;
    }
    reads = readsSeen();
    EXPECT_GE(reads, 2) << "the table is read in pieces";
    return wa;
  }

  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
};

TEST_F(OrderReadFaultsTest, AReadErrorFailsTheCreationAndLeavesNoShortOrder) {
  struct Case {
    const char* what;
    const char* table;
    bool shared;
    OrderRequest first;    // built on a working disk, to count the reads of a build
    OrderRequest failing;  // built while the table's reads fail part-way through
    const char* notLeft;   // a file the failed creation must not leave, or null
    int ordersOnReopen;    // the structural index's tags after the failure
  };
  const Case cases[] = {
      {"new structural tag, exclusive", "T1.DBF", false, {.key = "NAME", .bag = "FIRST"}, {.key = "N", .tag = "N"},
       "T1.CDX", 0},
      {"new single-order file, shared", "T2.DBF", true, {.key = "NAME", .bag = "FIRST"}, {.key = "N", .bag = "ONE"},
       "ONE.IDX", 0},
      {"second tag of a compound file", "T3.DBF", false, {.key = "NAME", .tag = "NAME"}, {.key = "N", .tag = "N"},
       nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int reads = 0;
    WORKAREA* wa = tableWithAnOrder(c.table, c.shared, c.first, reads);
    ASSERT_NE(wa, nullptr);
    ASSERT_EQ(+wa->orderCount, 1);

    setFaultPlan({.failRead = reads / 2 + 1});
    EXPECT_EQ(orders.create(wa, c.failing), 0);
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileRead});
    EXPECT_GT(readsSeen(), reads / 2) << "the reads failed part-way through";
    clearFaults();
    EXPECT_EQ(+wa->orderCount, 1) << "no new order";
    if (c.notLeft != nullptr) {
      EXPECT_FALSE(exists(c.notLeft));
    }
    EXPECT_EQ(storedRecords(wa, 1).size(), static_cast<std::size_t>(kRecords)) << "the first order is untouched";
    ASSERT_TRUE(closeTable(wa));

    // Opened again, the table has no trace of the order that failed, and the
    // same creation, now that the table reads, gives every key.
    wa = openTable(c.table, nullptr, c.shared);
    ASSERT_NE(wa, nullptr);
    ASSERT_EQ(+wa->orderCount, c.ordersOnReopen);
    if (c.ordersOnReopen > 0) {
      EXPECT_EQ(storedRecords(wa, 1).size(), static_cast<std::size_t>(kRecords));
      std::string structural = std::string(c.table).replace(std::strlen(c.table) - 4, 4, ".CDX");
      EXPECT_EQ(indexProblems(wa, path(structural)), std::vector<std::string>{});
    }
    ASSERT_EQ(orders.create(wa, c.failing), 1) << ::testing::PrintToString(errorCodes());
    EXPECT_EQ(storedRecords(wa, wa->orderCount).size(), static_cast<std::size_t>(kRecords));
    EXPECT_TRUE(takeErrorCodes().empty());
    ASSERT_TRUE(closeTable(wa));
  }
}

TEST_F(OrderReadFaultsTest, AReadErrorFailsTheRebuild) {
  struct Case {
    const char* table;
    bool shared;
    OrderRequest order;
    const char* file;
    bool oneRead;  // one read fails and the table reads again right after it, else every read from it on
  };
  // The cache reads a failed read-ahead again page by page, so there only
  // lasting failures reach the build.
  const Case cases[] = {
      {"R1.DBF", false, {.key = "N", .tag = "N"}, "R1.CDX", false},
      {"R2.DBF", true, {.key = "N", .bag = "ONE"}, "ONE.IDX", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    int reads = 0;
    WORKAREA* wa = tableWithAnOrder(c.table, c.shared, c.order, reads);
    ASSERT_NE(wa, nullptr);
    int failing = reads / 2 + 1;
    setFaultPlan(c.oneRead ? FaultPlan{.failOneRead = failing} : FaultPlan{.failRead = failing});
    EXPECT_EQ(orders.rebuild(wa), 0);
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileRead});
    clearFaults();
    ASSERT_EQ(orders.rebuild(wa), 1) << ::testing::PrintToString(errorCodes());
    EXPECT_EQ(storedRecords(wa, 1).size(), static_cast<std::size_t>(kRecords));
    EXPECT_EQ(indexProblems(wa, path(c.file)), std::vector<std::string>{});
    ASSERT_TRUE(closeTable(wa));
  }
}

}  // namespace
}  // namespace qf::test
