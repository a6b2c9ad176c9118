// Index keys made with unary minus and the numeric functions: each tag sorts
// its records by the key's value, and a table whose structural index holds
// such tags opens again with them and walks them in the same order.
#include <filesystem>
#include <vector>

#include "support/driver_fixture.h"
#include "support/order_calls.h"
#include "support/order_walk.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

struct KeyCase {
  const char* key;
  std::vector<std::int32_t> records;  // the walk from the top
};

// AMOUNT, QTY, HIRED of records 1 to 5:
//   12.50 3 2024-01-15 | -3.25 7 1999-12-31 | 100.00 5 2020-06-01 |
//   0.40 4 2010-01-01 | -47.00 9 2024-02-01
const KeyCase kKeys[] = {
    {"-amount", {3, 1, 4, 2, 5}},                          // descending by amount
    {"-hired", {5, 1, 3, 4, 2}},                           // descending by date
    {"-RECNO()", {5, 4, 3, 2, 1}},
    {"INT(-amount)", {3, 1, 4, 2, 5}},                     // -100 -12 0 3 47
    {"ROUND(amount, -1)", {5, 2, 4, 1, 3}},                // -50 0 0 10 100
    {"MOD(qty, -4)", {3, 5, 1, 2, 4}},                     // -1 -1 -3 0 -3
    {"ABS(amount)", {4, 2, 1, 5, 3}},
    {"MAX(hired, STOD('20150101'))", {2, 4, 3, 1, 5}},     // a date key
    {"MIN(amount, qty)", {5, 2, 4, 1, 3}},                 // 3 -3.25 5 0.4 -47
};

class NumericKeysTest : public DriverTest {
 protected:
  OrderCalls orders{m()};

  void writeTable() {
    DbfBuilder b;
    b.field("AMOUNT", 'N', 8, 2).field("QTY", 'N', 3).field("HIRED", 'D', 8);
    b.record({"12.50", "3", "20240115"}).record({"-3.25", "7", "19991231"}).record({"100.00", "5", "20200601"});
    b.record({"0.40", "4", "20100101"}).record({"-47.00", "9", "20240201"});
    b.write(path("AMOUNTS.DBF"));
  }

  void expectWalks(WORKAREA* wa, const char* when) {
    for (std::size_t t = 0; t < std::size(kKeys); ++t) {
      SCOPED_TRACE(std::string(when) + ": " + kKeys[t].key);
      OrderWalk walk = walkOrder(m(), wa, static_cast<std::uint16_t>(t + 1), 20);
      EXPECT_TRUE(walk.whole) << walk.stopped;
      EXPECT_EQ(walk.records, kKeys[t].records);
    }
  }
};

TEST_F(NumericKeysTest, TagsSortByTheKeyAndTheStructuralIndexOpensWithThem) {
  writeTable();
  WORKAREA* wa = openTable("AMOUNTS.DBF");
  ASSERT_NE(wa, nullptr);
  for (std::size_t t = 0; t < std::size(kKeys); ++t) {
    OrderRequest request;
    request.key = kKeys[t].key;
    request.tag = "K" + std::to_string(t + 1);
    EXPECT_EQ(orders.create(wa, request), 1) << kKeys[t].key;
  }
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
  expectWalks(wa, "as built");
  ASSERT_TRUE(closeTable(wa));
  ASSERT_TRUE(std::filesystem::exists(path("AMOUNTS.CDX")));

  WORKAREA* again = openTable("AMOUNTS.DBF");
  ASSERT_NE(again, nullptr) << ::testing::PrintToString(takeErrorCodes());
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
  ASSERT_EQ(+again->orderCount, std::size(kKeys)) << "every tag came back with the table";
  expectWalks(again, "opened again");
}

}  // namespace
}  // namespace qf::test
