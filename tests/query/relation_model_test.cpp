// Three tables related in a chain, customer -> order -> item, walked through
// the host as a host engine walks them, against a model the test works out
// from the field values: for every customer the order and the item the
// relations show are the first visible records with the parent's key in the
// child's order, or the phantom record when there is none (or the parent is
// on its own phantom record). Children carry deleted records and a scope;
// the parent is walked in natural and in index order, both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/engine.h"
#include "support/driver_fixture.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

constexpr int kCustomers = 1500;
constexpr int kOrders = 4000;
constexpr int kItems = 7000;

struct Customer {
  std::int32_t record;
  std::string number;  // CUSTNO, 6 characters
  std::string name;
  bool deleted;
};

struct Order {
  std::int32_t record;
  int number;          // ORDNO
  std::string customer;
  bool deleted;
};

struct Item {
  std::int32_t record;
  int order;           // ORDNO
  std::string part;
  bool deleted;
};

std::string customerNumber(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "C%05d", n);
  return text;
}

// What the child's visibility tests let through.
struct Visibility {
  bool deletedSwitch = false;
  std::string scopeLow, scopeHigh;  // the orders' scope on CUSTNO; empty: none
};

class RelationModelTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    task().context().deletedSwitch = 0;
    std::mt19937 random(20270102);
    DbfBuilder customers;
    customers.field("CUSTNO", 'C', 6).field("NAME", 'C', 10);
    for (int i = 1; i <= kCustomers; ++i) {
      // Numbers run past the orders' customers: some customers have none.
      Customer c{i, customerNumber(static_cast<int>(random() % (kCustomers + 200)) + 1),
                 "N" + std::to_string(random() % 400), random() % 17 == 0};
      c.name.resize(10, ' ');
      customers.record({c.number, c.name}, c.deleted);
      customers_.push_back(c);
    }
    customers.write(path("CUST.DBF"));
    DbfBuilder orders;
    orders.field("ORDNO", 'N', 6).field("CUSTNO", 'C', 6);
    for (int i = 1; i <= kOrders; ++i) {
      Order o{i, static_cast<int>(random() % (kOrders * 2)) + 1,
              customerNumber(static_cast<int>(random() % kCustomers) + 1), random() % 5 == 0};
      orders.record({std::to_string(o.number), o.customer}, o.deleted);
      orders_.push_back(o);
    }
    orders.write(path("ORDERS.DBF"));
    DbfBuilder items;
    items.field("ORDNO", 'N', 6).field("PART", 'C', 8);
    for (int i = 1; i <= kItems; ++i) {
      Item it{i, static_cast<int>(random() % (kOrders * 2)) + 1, "P" + std::to_string(i), random() % 4 == 0};
      it.part.resize(8, ' ');
      items.record({std::to_string(it.order), it.part}, it.deleted);
      items_.push_back(it);
    }
    items.write(path("ITEMS.DBF"));

    cust_ = openTable("CUST.DBF");
    ord_ = openTable("ORDERS.DBF");
    item_ = openTable("ITEMS.DBF");
    ASSERT_TRUE(cust_ && ord_ && item_);
    OrderCalls orderCalls(m());
    ASSERT_EQ(orderCalls.create(cust_, {.key = "NAME", .tag = "NAME"}, &customerNameOrder_), 1);
    ASSERT_EQ(orderCalls.focus(cust_, 0), 1);
    ASSERT_EQ(orderCalls.create(ord_, {.key = "CUSTNO", .tag = "CUSTNO"}), 1);
    ASSERT_EQ(orderCalls.create(item_, {.key = "ORDNO", .tag = "ORDNO"}), 1);
    ASSERT_EQ(relate(cust_, ord_, "CUSTNO"), host::RelationGraph::Outcome::related);
    ASSERT_EQ(relate(ord_, item_, "ORDNO"), host::RelationGraph::Outcome::related);
    ASSERT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
  }
  void TearDown() override {
    task().context().deletedSwitch = 0;
    DriverTest::TearDown();
  }

  host::RelationGraph::Outcome relate(WORKAREA* parent, WORKAREA* child, const std::string& expression) {
    return task().relations().relate(parent->areaNumber, child->areaNumber, expression);
  }
  const DriverMethodTable& h() { return task().hostMethods(); }

  // The first record in key order (then record number) whose key is `key`
  // and that the visibility tests let through; 0 for the phantom record.
  template <class Row, class KeyOf, class Visible>
  static std::int32_t firstVisible(const std::vector<Row>& rows, KeyOf keyOf, const decltype(keyOf(rows[0]))& key,
                                   Visible visible) {
    std::int32_t best = 0;
    for (const Row& row : rows) {
      if (keyOf(row) == key && visible(row) && (best == 0 || row.record < best)) best = row.record;
    }
    return best;
  }

  // The order record the model shows for a customer record (0: phantom).
  std::int32_t modelOrder(std::int32_t customer, const Visibility& v) const {
    const std::string& key = customers_[customer - 1].number;
    return firstVisible(orders_, [](const Order& o) { return o.customer; }, key, [&](const Order& o) {
      if (v.deletedSwitch && o.deleted) return false;
      return v.scopeLow.empty() || (o.customer >= v.scopeLow && o.customer <= v.scopeHigh);
    });
  }
  std::int32_t modelItem(std::int32_t order, const Visibility& v) const {
    if (order == 0) return 0;
    int key = orders_[order - 1].number;
    auto visible = [&](const Item& it) { return !(v.deletedSwitch && it.deleted); };
    if (!itemsDescending_) return firstVisible(items_, [](const Item& it) { return it.order; }, key, visible);
    // A descending order reads equal keys from the highest record down.
    std::int32_t best = 0;
    for (const Item& it : items_) {
      if (it.order == key && visible(it)) best = std::max(best, it.record);
    }
    return best;
  }

  std::string fieldText(WORKAREA* wa, std::uint16_t field) {
    char text[64] = {};
    VALUE value{};
    value.type = kValueText;
    value.payload.pointer = text;
    EXPECT_EQ(h().dbfGetValue(wa, field, &value), 1);
    return text;
  }

  // Where a child stands: its record number, EOF and found flags and one
  // field, against the model's record (0: the phantom record).
  void expectChildOn(WORKAREA* child, std::int32_t modelRecord, std::int32_t count, const std::string& modelField,
                     std::uint16_t field, const std::string& where) {
    std::int32_t found = -1;
    m().dbfFound(child, &found);
    if (modelRecord == 0) {
      EXPECT_EQ(recno(child), count + 1) << where;
      EXPECT_TRUE(eof(child)) << where;
      EXPECT_EQ(found, 0) << where;
      EXPECT_EQ(fieldText(child, field).find_first_not_of(' '), std::string::npos) << where;
    } else {
      EXPECT_EQ(recno(child), modelRecord) << where;
      EXPECT_FALSE(eof(child)) << where;
      EXPECT_EQ(found, 1) << where;
      EXPECT_EQ(fieldText(child, field), modelField) << where;
    }
  }

  // Walks the customers one way in their controlling order, checking both
  // children at each; `itemFirst` reads the grandchild before the child on
  // every other record, so that a grandchild settles its pending parent.
  int walk(bool forward, const std::vector<std::int32_t>& sequence, const Visibility& v, const std::string& how) {
    int visited = 0;
    // Go top and bottom stop at the first visible customer; a skip steps
    // over every record.
    auto hidden = [&](std::int32_t record) { return v.deletedSwitch && customers_[record - 1].deleted; };
    std::size_t at = 0;
    if (forward) {
      while (at < sequence.size() && hidden(sequence[at])) ++at;
    } else {
      at = sequence.size() - 1;
      while (at > 0 && hidden(sequence[at])) --at;
    }
    const int expected = static_cast<int>(forward ? sequence.size() - at : at + 1);
    EXPECT_EQ(forward ? h().dbfGoTop(cust_) : h().dbfGoBottom(cust_), 1);
    for (;;) {
      if (forward ? eof(cust_) : bof(cust_)) break;
      if (forward && eof(cust_)) break;
      std::int32_t customer = recno(cust_);
      if (customer > kCustomers) break;
      EXPECT_EQ(customer, sequence[at]) << how;
      at += forward ? 1 : -1;
      std::int32_t order = modelOrder(customer, v);
      std::int32_t item = modelItem(order, v);
      std::string where = how + " customer " + std::to_string(customer);
      auto checkOrder = [&] {
        expectChildOn(ord_, order, kOrders, order ? customers_[customer - 1].number : "", 2, where + " order");
      };
      auto checkItem = [&] {
        expectChildOn(item_, item, kItems, item ? items_[item - 1].part : "", 2, where + " item");
      };
      if (visited % 2 == 1) {
        checkItem();
        checkOrder();
      } else {
        checkOrder();
        checkItem();
      }
      if (::testing::Test::HasFailure()) return visited;
      ++visited;
      EXPECT_EQ(h().dbfSkip(cust_, forward ? 1 : -1), 1);
    }
    EXPECT_EQ(visited, expected) << how;
    return visited;
  }

  void walkEveryWay(const Visibility& v) {
    OrderCalls orderCalls(m());
    std::vector<std::int32_t> natural, byName;
    for (const Customer& c : customers_) natural.push_back(c.record);
    byName = natural;
    std::stable_sort(byName.begin(), byName.end(), [&](std::int32_t a, std::int32_t b) {
      return customers_[a - 1].name < customers_[b - 1].name;
    });
    for (std::uint16_t order : {std::uint16_t{0}, customerNameOrder_}) {
      ASSERT_EQ(orderCalls.focus(cust_, order), 1);
      for (bool forward : {true, false}) {
        std::string how = std::string(order ? "index order" : "natural order") + (forward ? " forwards" : " backwards");
        walk(forward, order ? byName : natural, v, how);
        if (HasFailure()) return;
      }
    }
  }

  std::vector<Customer> customers_;
  std::vector<Order> orders_;
  std::vector<Item> items_;
  WORKAREA* cust_ = nullptr;
  WORKAREA* ord_ = nullptr;
  WORKAREA* item_ = nullptr;
  std::uint16_t customerNameOrder_ = 0;
  bool itemsDescending_ = false;
};

TEST_F(RelationModelTest, EveryCustomerShowsTheModelsOrderAndItem) {
  walkEveryWay({});
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
}

TEST_F(RelationModelTest, DeletedChildrenGiveWayToTheNextVisibleRecordOfTheSameKey) {
  // The data holds both cases of the rule: a customer whose first order is
  // deleted but a later one is not, and one whose orders are all deleted.
  int later = 0, none = 0;
  for (const Customer& c : customers_) {
    std::int32_t first = modelOrder(c.record, {});
    std::int32_t visible = modelOrder(c.record, {.deletedSwitch = true});
    later += first != 0 && visible != 0 && visible != first;
    none += first != 0 && visible == 0;
  }
  EXPECT_GT(later, 10);
  EXPECT_GT(none, 10);
  task().context().deletedSwitch = 1;
  walkEveryWay({.deletedSwitch = true});
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
}

TEST_F(RelationModelTest, AChildsScopeHidesTheKeysOutsideIt) {
  task().context().deletedSwitch = 1;
  char low[] = "C00300";
  DBSCOPE scope{low, "C01100"};
  ASSERT_EQ(m().dbfSetScope(ord_, &scope), 1);
  walkEveryWay({.deletedSwitch = true, .scopeLow = "C00300", .scopeHigh = "C01100"});
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
}

TEST_F(RelationModelTest, ADescendingChildOrderShowsTheFirstVisibleRecordInItsOwnDirection) {
  std::uint16_t descending = 0;
  ASSERT_EQ(OrderCalls(m()).create(item_, {.key = "ORDNO", .tag = "ORDNOD", .descending = true}, &descending), 1);
  ASSERT_EQ(OrderCalls(m()).controlling(item_), descending);
  itemsDescending_ = true;
  task().context().deletedSwitch = 1;
  walkEveryWay({.deletedSwitch = true});
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
}

TEST_F(RelationModelTest, AnEmptyChildStandsOnItsPhantomRecordAtTheTopAndTheEnd) {
  DbfBuilder().field("ORDNO", 'N', 6).field("PART", 'C', 8).write(path("NONE.DBF"));
  WORKAREA* none = openTable("NONE.DBF");
  ASSERT_NE(none, nullptr);
  ASSERT_EQ(OrderCalls(m()).create(none, {.key = "ORDNO", .tag = "ORDNO"}), 1);
  ASSERT_EQ(relate(ord_, none, "ORDNO"), host::RelationGraph::Outcome::related);
  ASSERT_EQ(h().dbfGo(cust_, 1), 1);
  std::int32_t order = modelOrder(1, {});
  ASSERT_NE(order, 0);
  expectChildOn(none, 0, 0, "", 2, "empty child");
  EXPECT_TRUE(bof(none));
  EXPECT_EQ(recno(none), 1);
}

TEST_F(RelationModelTest, AParentAtItsEndPutsEveryDescendantOnItsPhantomRecord) {
  ASSERT_EQ(h().dbfGoBottom(cust_), 1);
  ASSERT_EQ(h().dbfSkip(cust_, 1), 1);
  ASSERT_TRUE(eof(cust_));
  expectChildOn(item_, 0, kItems, "", 2, "item");
  expectChildOn(ord_, 0, kOrders, "", 2, "order");
}

}  // namespace
}  // namespace qf::test
