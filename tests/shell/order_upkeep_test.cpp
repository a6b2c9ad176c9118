// The shell's record commands keep every open tag current: after REPLACE,
// APPEND BLANK, DELETE and RECALL each record has its key in each tag at the
// rank its field values give it, and a tag whose condition tests DELETED()
// follows the deletion byte.
#include <algorithm>
#include <map>

#include "shell/shell_fixture.h"
#include "support/order_calls.h"

namespace qf::test {
namespace {

class OrderUpkeepTest : public ShellTest {
 protected:
  struct Row {
    std::string name;
    double quantity;
    bool deleted;
  };

  // The table's rows, read through the method table.
  std::vector<Row> rows(WORKAREA* wa) {
    std::vector<Row> out;
    for (std::int32_t r = 1; r <= recCount(wa); ++r) {
      EXPECT_EQ(m().dbfGo(wa, static_cast<std::uint32_t>(r)), 1);
      std::string bytes = recordBytes(wa);
      out.push_back({bytes.substr(1, 8), std::strtod(bytes.substr(9, 5).c_str(), nullptr), bytes[0] == '*'});
    }
    return out;
  }

  // Each record's key number in tag `tag` (0 when the tag has no key for
  // it) against the rank of its key among the records the tag holds.
  void expectRanks(WORKAREA* wa, std::uint16_t tag, const std::vector<Row>& table,
                   bool (*less)(const Row&, const Row&), bool (*holds)(const Row&)) {
    OrderCalls orders(m());
    ASSERT_EQ(orders.focus(wa, tag), 1);
    std::vector<std::uint32_t> held;
    for (std::uint32_t r = 1; r <= table.size(); ++r) {
      if (holds(table[r - 1])) held.push_back(r);
    }
    std::stable_sort(held.begin(), held.end(), [&](std::uint32_t a, std::uint32_t b) {
      return less(table[a - 1], table[b - 1]);
    });
    std::map<std::uint32_t, std::uint32_t> rank;
    for (std::size_t i = 0; i < held.size(); ++i) rank[held[i]] = static_cast<std::uint32_t>(i + 1);
    for (std::uint32_t r = 1; r <= table.size(); ++r) {
      ASSERT_EQ(m().dbfGo(wa, r), 1);
      EXPECT_EQ(orders.keyNumber(wa), rank.count(r) ? rank[r] : 0u) << "tag " << tag << " record " << r;
    }
  }
};

TEST_F(OrderUpkeepTest, RecordCommandsKeepEveryTagCurrent) {
  bool ok = false;
  run("USE " + path("fruit") + " EXCLUSIVE; INDEX ON NAME TAG NAME; INDEX ON QTY TAG QTY; "
      "INDEX ON NAME TAG LIVE FOR .NOT. DELETED(); "
      "GO 1; REPLACE NAME WITH 'zucchini', QTY WITH -5; "
      "APPEND BLANK; REPLACE NAME WITH 'apple', QTY WITH 7; "
      "APPEND BLANK; "
      "GO 3; DELETE; GO 2; RECALL; GO 3; REPLACE QTY WITH 0.5",
      &ok);
  ASSERT_TRUE(ok);
  WORKAREA* wa = openTable("FRUIT.DBF");
  ASSERT_NE(wa, nullptr);
  std::vector<Row> table = rows(wa);
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[0].name, "zucchini");
  EXPECT_TRUE(table[2].deleted);
  EXPECT_FALSE(table[1].deleted);
  auto byName = [](const Row& a, const Row& b) { return a.name < b.name; };
  auto byQuantity = [](const Row& a, const Row& b) { return a.quantity < b.quantity; };
  auto every = [](const Row&) { return true; };
  auto live = [](const Row& row) { return !row.deleted; };
  expectRanks(wa, 1, table, byName, every);
  expectRanks(wa, 2, table, byQuantity, every);
  expectRanks(wa, 3, table, byName, live);
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

}  // namespace
}  // namespace qf::test
