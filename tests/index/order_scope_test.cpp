// Navigation within a controlling order's scope, the bounds set on the
// order as the scope methods leave them: go top and bottom, skips that run
// into either edge, seeks outside the scope, key numbers from the scope's
// first key, and a descending order's exchanged bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "index/index_pages.h"
#include "index/stored_keys.h"
#include "index/order_list.h"
#include "index/scope_bound.h"
#include "support/driver_fixture.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

constexpr int kRecords = 300;

// Record r holds "K" and three digits of (r - 1) / 3; record 31 is deleted.
std::string nameOf(int record) {
  char text[16];
  std::snprintf(text, sizeof text, "K%03d", (record - 1) / 3);
  return text;
}

class OrderScopeTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    DbfBuilder table;
    table.field("NAME", 'C', 10);
    for (int r = 1; r <= kRecords; ++r) table.record({nameOf(r)}, r == 31);
    table.write(path("T.DBF"));
    wa_ = openTable("T.DBF");
    ASSERT_NE(wa_, nullptr);
    ASSERT_EQ(orders_.create(wa_, {.key = "NAME", .tag = "UP"}), 1);
    ASSERT_EQ(orders_.create(wa_, {.key = "NAME", .tag = "DOWN", .descending = true}), 1);
  }
  void TearDown() override {
    for (std::uint16_t n = 1; n <= 2; ++n) {
      OrderTag* order = index::orderNumbered(wa_, n);
      if (order != nullptr) order->lowBound = order->highBound = nullptr;
    }
    task().context().deletedSwitch = 0;
    task().context().softSeek = 0;
    closeTable(wa_);
    DriverTest::TearDown();
  }

  ScopeBound* bound(const std::string& text) {
    auto& b = bounds_.emplace_back();
    b.key.assign(11, ' ');
    std::memcpy(b.key.data(), text.data(), text.size());
    b.text = text;
    b.record = {b.key.data(), b.text.data(), 1024, static_cast<std::uint16_t>(text.size()), 0};
    return &b.record;
  }
  // Focuses order `number` with its bounds as the scope methods store them
  // (a descending order's exchanged: the low bound marks its top).
  OrderTag& scoped(std::uint16_t number, const std::string& low, const std::string& high = "") {
    EXPECT_EQ(orders_.focus(wa_, number), 1);
    OrderTag& order = *index::orderNumbered(wa_, number);
    ScopeBound* top = bound(low);
    ScopeBound* bottom = high.empty() ? nullptr : bound(high);
    if (order.descending && bottom != nullptr) std::swap(top, bottom);
    order.lowBound = top;
    order.highBound = bottom;
    MethodCall call{wa_, wa_->dbfArea, &task().context()};
    index::resetOrderCaches(call);  // as a scope change does
    return order;
  }
  // Go top (bottom) and skip to the end.
  std::vector<int> walk(bool forward) {
    std::vector<int> seen;
    forward ? m().dbfGoTop(wa_) : m().dbfGoBottom(wa_);
    while (!(forward ? eof(wa_) : bof(wa_)) && seen.size() <= kRecords) {
      seen.push_back(recno(wa_));
      EXPECT_EQ(m().dbfSkip(wa_, forward ? 1 : -1), 1);
    }
    return seen;
  }
  // Seeks `text`; the found flag.
  bool seek(const std::string& text, bool soft) { return seekText(wa_, text, soft); }
  static std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int r = from; from <= to ? r <= to : r >= to; r += from <= to ? 1 : -1) out.push_back(r);
    return out;
  }

  struct Bound {
    std::vector<std::uint8_t> key;
    std::string text;
    ScopeBound record{};
  };
  std::vector<Bound> bounds_ = std::vector<Bound>();
  OrderCalls orders_{m()};
  WORKAREA* wa_ = nullptr;
};

TEST_F(OrderScopeTest, ALowBoundAloneScopesItsOwnKeys) {
  bounds_.reserve(8);
  scoped(1, "K011");
  EXPECT_EQ(walk(true), range(34, 36));
  EXPECT_EQ(recno(wa_), kRecords + 1);
  EXPECT_EQ(walk(false), range(36, 34));
  EXPECT_EQ(recno(wa_), 34);  // BOF on the scope's first record
  // Skip -1 from EOF lands on the scope's last record.
  m().dbfGoBottom(wa_);
  m().dbfSkip(wa_, 1);
  EXPECT_TRUE(eof(wa_));
  m().dbfSkip(wa_, -1);
  EXPECT_EQ(recno(wa_), 36);
  EXPECT_FALSE(eof(wa_));
  char text[32] = {};
  EXPECT_EQ(m().dbfOrderInfo(wa_, 12, text), 1);
  EXPECT_STREQ(text, "K011");
  EXPECT_EQ(m().dbfOrderInfo(wa_, 13, text), 0) << "no high bound";
  // A low value without keys and without a high bound: nothing in scope.
  scoped(1, "K5");
  EXPECT_EQ(m().dbfGoTop(wa_), 0);
  EXPECT_TRUE(eof(wa_));
  EXPECT_TRUE(bof(wa_));
}

TEST_F(OrderScopeTest, LowAndHighBoundsHoldGoSkipSeekAndKeyNumbers) {
  bounds_.reserve(8);
  scoped(1, "K010", "K012");
  EXPECT_EQ(walk(true), range(31, 39));
  EXPECT_EQ(walk(false), range(39, 31));
  struct Case {
    const char* key;
    bool soft;
    bool found;
    int record;  // kRecords + 1: at the end
  };
  const Case cases[] = {
      {"K011", false, true, 34},
      {"K0115", false, false, kRecords + 1},
      {"K0115", true, false, 37},
      {"K050", true, false, kRecords + 1},  // above the scope
      {"K005", false, false, kRecords + 1},
      {"K005", true, false, 31},  // soft below the scope: its first record
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seek(c.key, c.soft), c.found) << c.key;
    EXPECT_EQ(recno(wa_), c.record) << c.key << (c.soft ? " soft" : "");
  }
  m().dbfGo(wa_, 35);
  EXPECT_EQ(orders_.keyNumber(wa_), 5u);
  m().dbfSkip(wa_, 2);
  EXPECT_EQ(orders_.keyNumber(wa_), 7u);
  // The deleted switch hides record 31; turned off again, it is back on top.
  task().context().deletedSwitch = 1;
  m().dbfGoTop(wa_);
  EXPECT_EQ(recno(wa_), 32);
  task().context().deletedSwitch = 0;
  m().dbfGoTop(wa_);
  EXPECT_EQ(recno(wa_), 31);
  // A partial bound scopes every key that begins with it.
  scoped(1, "K01", "K01");
  EXPECT_EQ(walk(true), range(31, 60));
}

TEST_F(OrderScopeTest, ADescendingOrderRunsItsExchangedBoundsFromTheTop) {
  bounds_.reserve(8);
  scoped(2, "K010", "K012");
  EXPECT_EQ(walk(true), range(39, 31));
  EXPECT_EQ(walk(false), range(31, 39));
  EXPECT_TRUE(seek("K011", false));
  EXPECT_EQ(recno(wa_), 36);
  EXPECT_EQ(orders_.keyNumber(wa_), 4u);
  m().dbfSkip(wa_, 1);
  EXPECT_EQ(recno(wa_), 35);
  EXPECT_EQ(orders_.keyNumber(wa_), 5u);
  EXPECT_FALSE(seek("K020", false));
  EXPECT_TRUE(eof(wa_));
  EXPECT_FALSE(seek("K020", true));  // before the top in this direction: the scope's first
  EXPECT_EQ(recno(wa_), 39);
  // Order info answers the bounds' texts as the caller gave them.
  char text[32] = {};
  EXPECT_EQ(m().dbfOrderInfo(wa_, 12, text), 1);
  EXPECT_STREQ(text, "K010");
  EXPECT_EQ(m().dbfOrderInfo(wa_, 13, text), 1);
  EXPECT_STREQ(text, "K012");
}

// Key numbers count from the scope's first key when it lies in another leaf
// than the current key, in both directions.
TEST_F(OrderScopeTest, KeyNumbersAcrossLeavesFromTheScopesFirstKey) {
  bounds_.reserve(8);
  ASSERT_GE(treeDepth(wa_, 1), 2);
  scoped(1, "K020", "K099");
  for (int record : {61, 62, 150, 151, 299, 300}) {
    m().dbfGo(wa_, record);
    EXPECT_EQ(orders_.keyNumber(wa_), static_cast<std::uint32_t>(record - 60)) << "up " << record;
  }
  m().dbfGo(wa_, 30);  // before the scope
  EXPECT_EQ(orders_.keyNumber(wa_), 0u);
  scoped(2, "K020", "K099");
  for (int record : {300, 299, 151, 150, 62, 61}) {
    m().dbfGo(wa_, record);
    EXPECT_EQ(orders_.keyNumber(wa_), static_cast<std::uint32_t>(301 - record)) << "down " << record;
  }
}

// Relative positions run 0 to 1 across the scope, not the whole order.
TEST_F(OrderScopeTest, RelativePositionsWithinTheScope) {
  bounds_.reserve(8);
  for (std::uint16_t number : {1, 2}) {
    SCOPED_TRACE(number);
    scoped(number, "K010", "K019");
    int first = number == 1 ? 31 : 60;
    int last = number == 1 ? 60 : 31;
    for (double p : {0.0, 1.0}) {
      ASSERT_EQ(orders_.info(wa_, 7, &p), 1);
      EXPECT_EQ(recno(wa_), p == 0.0 ? first : last);
    }
    double middle = 0.5;
    ASSERT_EQ(orders_.info(wa_, 7, &middle), 1);
    EXPECT_GE(recno(wa_), 31);
    EXPECT_LE(recno(wa_), 60);
    double previous = -1.0;
    for (int record : {first, (first + last) / 2, last}) {
      m().dbfGo(wa_, record);
      double position = -1.0;
      ASSERT_EQ(orders_.info(wa_, 6, &position), 1);
      EXPECT_GE(position, 0.0);
      EXPECT_LE(position, 1.0);
      EXPECT_GT(position, previous) << record;
      if (record == first) {
        EXPECT_LT(position, 0.1);
      }
      previous = position;
    }
    EXPECT_GT(previous, 0.9);
  }
}

// From a record without an entry (it fails the FOR condition) a skip
// forward lands on the key where its search stopped, the next one after it.
TEST_F(OrderScopeTest, SkipsFromARecordOutsideAForOrder) {
  std::uint16_t number = 0;
  ASSERT_EQ(orders_.create(wa_, {.key = "NAME", .tag = "LATE", .forText = "NAME > 'K050'"}, &number), 1);
  ASSERT_EQ(orders_.focus(wa_, number), 1);
  struct Case {
    int from;
    int n;
    int record;
    bool bof;
    bool eof;
  };
  const Case cases[] = {
      {10, 1, 154, false, false},  // before every key
      {10, 2, 155, false, false},
      {10, -1, 154, true, false},  // nothing before it: the top, with BOF
  };
  for (const Case& c : cases) {
    ASSERT_EQ(m().dbfGo(wa_, c.from), 1);
    EXPECT_EQ(orders_.keyNumber(wa_), 0u);
    ASSERT_EQ(m().dbfSkip(wa_, c.n), 1);
    EXPECT_EQ(recno(wa_), c.record) << c.from << " by " << c.n;
    EXPECT_EQ(bof(wa_), c.bof) << c.from << " by " << c.n;
    EXPECT_EQ(eof(wa_), c.eof) << c.from << " by " << c.n;
  }
}

// SET EXACT makes a partial key no match unless the seek is soft; SET
// SOFTSEEK, the task's switch, serves as the soft argument does.
TEST_F(OrderScopeTest, ExactAndSoftSeekSwitches) {
  ASSERT_EQ(orders_.focus(wa_, 1), 1);
  struct Case {
    int exact;
    int softSwitch;
    bool softArgument;
    const char* key;
    bool found;
    int record;
  };
  const Case cases[] = {
      {0, 0, false, "K01", true, 31},  // partial match
      {1, 0, false, "K01", false, kRecords + 1},
      {1, 0, true, "K01", true, 31},
      {1, 1, false, "K01", true, 31},
      {1, 0, false, "K010", true, 31},  // the key's own length is not partial in effect
      {0, 1, false, "K0105", false, 34},
      {0, 0, false, "K0105", false, kRecords + 1},
      {0, 1, false, "K5", false, kRecords + 1},
  };
  for (const Case& c : cases) {
    task().context().exactSwitch = c.exact;
    task().context().softSeek = c.softSwitch;
    EXPECT_EQ(seek(c.key, c.softArgument), c.found) << c.key << " exact " << c.exact;
    EXPECT_EQ(recno(wa_), c.record) << c.key << " exact " << c.exact;
  }
  task().context().exactSwitch = 0;
}

}  // namespace
}  // namespace qf::test
