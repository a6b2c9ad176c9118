// A child table changed by another process between two moves of its parent:
// the relation finds the child's records as they are now on disk, through
// the child's index as the other process left it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/engine.h"
#include "support/driver_fixture.h"
#include "support/helper_host.h"
#include "support/helper_process.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// A field of a packed record, by value: gtest would bind a reference to it.
template <class T>
T read(T value) {
  return value;
}

bool putText(const DriverMethodTable& m, WORKAREA* wa, std::uint16_t field, std::string text) {
  VALUE value{};
  value.type = kValueText;
  value.length = static_cast<std::uint16_t>(text.size());
  value.payload.pointer = text.data();
  return m.dbfPutValue(wa, field, &value) == 1;
}

// Gives order `record` to customer `customer` and appends an order for
// customer `appended`, with the keys of the orders' structural index kept.
QF_TEST_HELPER(reassignOrder) {
  const std::uint32_t record = static_cast<std::uint32_t>(std::stoul(arguments.at(1)));
  return inHelperHost(arguments.at(0), 0, [&](const DriverMethodTable& m, WORKAREA* wa) {
    wa->task->lockWait = 5;
    if (wa->orderCount != 1) return 20;
    DBLOCKINFO lock{};
    lock.method = 2;
    lock.record = static_cast<std::int32_t>(record);
    if (!m.dbfLock(wa, &lock) || lock.result != 1) return 21;
    if (!m.dbfGo(wa, record) || !putText(m, wa, 2, arguments.at(2)) || !m.dbfFlush(wa)) return 22;
    if (!m.dbfAppend(wa, 0) || !putText(m, wa, 1, "NEW") || !putText(m, wa, 2, arguments.at(3)) ||
        !m.dbfFlush(wa)) {
      return 23;
    }
    return m.dbfUnlock(wa, 0) == 1 ? 0 : 24;
  });
}

class RelationSharingTest : public DriverTest {};

TEST_F(RelationSharingTest, TheChildFollowsWhatAnotherProcessWroteBetweenParentMoves) {
  DbfBuilder customers;
  customers.field("CUSTNO", 'C', 4);
  for (const char* c : {"C001", "C002", "C003", "C004"}) customers.record({c});
  customers.write(path("CUST.DBF"));
  DbfBuilder orders;
  orders.field("ORDNO", 'C', 4).field("CUSTNO", 'C', 4);
  orders.record({"O1", "C001"}).record({"O2", "C003"}).record({"O3", "C001"}).record({"O4", "C004"});
  orders.write(path("ORDERS.DBF"));
  WORKAREA* building = openTable("ORDERS.DBF");
  ASSERT_NE(building, nullptr);
  ASSERT_EQ(OrderCalls(m()).create(building, {.key = "CUSTNO", .tag = "CUSTNO"}), 1);
  ASSERT_TRUE(closeTable(building));
  WORKAREA* cust = openTable("CUST.DBF", nullptr, /*shared=*/true);
  WORKAREA* ord = openTable("ORDERS.DBF", nullptr, /*shared=*/true);
  ASSERT_TRUE(cust && ord);
  ASSERT_EQ(read(ord->orderCount), 1) << "the structural index opens with the table";
  ASSERT_EQ(OrderCalls(m()).focus(ord, 1), 1);
  ASSERT_EQ(task().relations().relate(cust->areaNumber, ord->areaNumber, "CUSTNO"),
            host::RelationGraph::Outcome::related);
  const DriverMethodTable& h = task().hostMethods();
  auto orderOf = [&](std::uint32_t customer) {
    EXPECT_EQ(h.dbfGo(cust, customer), 1);
    char text[16] = {};
    VALUE value{};
    value.type = kValueText;
    value.payload.pointer = text;
    EXPECT_EQ(h.dbfGetValue(ord, 1, &value), 1);
    return std::string(text) + "@" + std::to_string(recno(ord));
  };
  EXPECT_EQ(orderOf(1), "O1  @1");
  EXPECT_EQ(orderOf(2), "    @5") << "no order yet: the phantom record";
  EXPECT_EQ(orderOf(3), "O2  @2");

  // Order 1 goes to customer 2; customer 3 gets a new order 5.
  ASSERT_EQ(runHelper("reassignOrder", {path("ORDERS.DBF"), "1", "C002", "C002"}), 0);
  EXPECT_EQ(orderOf(1), "O3  @3");
  EXPECT_EQ(orderOf(2), "O1  @1");
  EXPECT_EQ(orderOf(4), "O4  @4");
  ASSERT_EQ(runHelper("reassignOrder", {path("ORDERS.DBF"), "4", "C003", "C004"}), 0);
  EXPECT_EQ(orderOf(4), "NEW @6");
  EXPECT_EQ(orderOf(3), "O2  @2");
  std::int32_t count = 0;
  ASSERT_EQ(m().dbfRecCount(ord, &count), 1);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
}

}  // namespace
}  // namespace qf::test
