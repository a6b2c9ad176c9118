// Orders the driver builds: every key type, unique, FOR and descending
// orders, compared after reopening with a model of their own (the records
// sorted by key, then by record number); single-order files; record numbers
// past 16 bits; progress to the host's window; the rebuild; and the failures
// of creation, each with its reports and no file left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "index/stored_keys.h"
#include "platform/platform.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// One record of the model table, as its fields' texts.
struct Row {
  // Held without its trailing blanks; the model adds them with padded() where a key needs them.
  std::string name;    // C(8)
  std::string amount;  // N(8,2)
  std::string born;    // D, "" when blank
  std::string flag;    // L
};

// The seed is fixed, so a failing run can be repeated. Names and dates repeat often in a few
// thousand rows, which makes ties common and puts the order by record number to the test.
std::vector<Row> modelRows(int count) {
  std::vector<Row> rows;
  std::uint32_t seed = 12345;
  auto next = [&seed]() {
    // Unsigned arithmetic wraps at 32 bits by definition. The low bits of such a generator repeat
    // after short periods, so the value is taken from the upper half: 15 bits, 0 to 32767.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  // Chosen so that byte order and UPPER() order differ: as bytes "DATE" sorts before "apple", in
  // upper case after it. The empty name and the leading blank test the low end.
  const char* names[] = {"pear", "Apple", "apple", "fig", "", " kiwi", "DATE", "lime", "plum", "zz"};
  for (int i = 0; i < count; ++i) {
    Row row;
    // About a third of the names get a number from 0 to 49 appended, giving keys that share a
    // prefix, such as "fig" and "fig12".
    row.name = std::string(names[next() % 10]) + (next() % 3 == 0 ? std::to_string(next() % 50) : "");
    // The longest name has 5 characters and the suffix at most 2, so nothing is cut now; the limit
    // matters once longer names are added, as the model must not hold more than the field does.
    if (row.name.size() > 8) row.name.resize(8);
    // From -10000 to 9999, that is amounts from -100.00 to 99.99.
    int cents = static_cast<int>(next() % 20000) - 10000;
    // Adding 100 and dropping the first digit keeps a leading zero in the cents: -1205 gives
    // "-12", then 105 and so "05", together "-12.05". One row in seven or so is zero, for
    // duplicate numeric keys.
    row.amount = next() % 7 == 0 ? "0.00" : std::to_string(cents / 100) + "." + std::to_string(100 + std::abs(cents % 100)).substr(1);
    // Between -99 and -1 the division gives 0 and loses the sign: -45 gives "0.45", mended here to
    // "-0.45". A row already set to zero can become "-0.00", which the model compares equal to 0.
    if (cents < 0 && cents > -100) row.amount = "-" + row.amount;
    // Year 1950 to 2019, month 01 to 09, day 10 to 19: a valid date in any month. With the year
    // first and fixed widths, comparing the texts compares the dates.
    row.born = next() % 5 == 0 ? "" : std::to_string(1950 + next() % 70) + "0" + std::to_string(1 + next() % 9) + "1" +
                                         std::to_string(next() % 10);
    row.flag = next() % 2 ? "T" : "F";
    rows.push_back(row);
  }
  return rows;
}

// rows[i] becomes record i + 1, which modelOrder relies on; the texts are passed in the order in
// which the fields are declared.
void writeModelTable(const std::vector<Row>& rows, const std::string& file) {
  DbfBuilder builder;
  builder.field("NAME", 'C', 8).field("AMOUNT", 'N', 8, 2).field("BORN", 'D', 8).field("FLAG", 'L', 1);
  for (const Row& row : rows) builder.record({row.name, row.amount, row.born, row.flag});
  builder.write(file);
}

// Fills with blanks up to the length, and cuts a longer text to it.
std::string padded(std::string text, std::size_t length) {
  text.resize(length, ' ');
  return text;
}

std::string upper(std::string text) {
  // The cast matters: std::toupper is undefined for a negative value other than EOF, which a plain
  // char above 0x7F can be.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A key in the model: compared as numbers or as bytes.
struct ModelKey {
  // Chooses the member that is compared. The comparisons look at the left key's flag alone, so
  // keys of the two kinds must not be mixed in one order.
  bool numeric = false;
  double number = 0;
  std::string bytes;
  // std::string compares its characters as unsigned bytes, so this is byte order even where char
  // is signed.
  bool operator<(const ModelKey& o) const { return numeric ? number < o.number : bytes < o.bytes; }
  bool operator==(const ModelKey& o) const { return numeric ? number == o.number : bytes == o.bytes; }
};

struct Case {
  const char* tag;
  // What is asked of the driver. The tag is left out here and filled in from `tag` by the test
  // that creates the orders; modelOrder reads just the unique flag.
  OrderRequest request;
  // Works the key out from the row's texts, without the driver, so that an error in the driver's
  // key evaluation cannot hide in the expected result.
  std::function<ModelKey(const Row&)> key;
  std::function<bool(const Row&)> passes;  // null: every record
};

ModelKey byText(std::string text) { return {false, 0, std::move(text)}; }
ModelKey byNumber(double value) { return {true, value, ""}; }

// The model's order: records sorted by key, then number; unique keeps the
// first of each key; FOR drops the records that fail it.
std::vector<std::uint32_t> modelOrder(const std::vector<Row>& rows, const Case& c) {
  std::vector<std::pair<ModelKey, std::uint32_t>> items;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // An empty std::function tests false, so without a condition no row is skipped. The condition
    // comes before unique: a record that fails it cannot stand for its key.
    if (c.passes && !c.passes(rows[i])) continue;
    items.emplace_back(c.key(rows[i]), static_cast<std::uint32_t>(i + 1));
  }
  // The comparison sees the keys alone. Items were added by rising record number, and the stable
  // sort keeps that order among equal keys.
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::uint32_t> order;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Equal keys are neighbours after the sort, so comparing with the one before is enough: for a
    // key held by records 3, 5 and 9, record 3 stays.
    if (c.request.unique && i > 0 && items[i].first == items[i - 1].first) continue;
    order.push_back(items[i].second);
  }
  // The descending flag has no effect here: the result is compared with the keys as stored, and
  // those run upwards in a descending order too.
  return order;
}

double amountOf(const Row& row) { return row.amount.empty() ? 0 : std::stod(row.amount); }

// The place in the list matters: the test creates the tags in this order and expects case n - 1 as
// order n after reopening. MIXED joins FOR, unique and descending, so for each date it keeps the
// first record whose FLAG is true, not simply the first record.
std::vector<Case> cases() {
  auto name = [](const Row& r) { return byText(padded(r.name, 8)); };
  auto born = [](const Row& r) { return byText(r.born); };  // blank sorts first, as day number 0
  return {
      {"NAME", {.key = "NAME"}, name, nullptr},
      {"UNAME", {.key = "UPPER(NAME)"}, [](const Row& r) { return byText(upper(padded(r.name, 8))); }, nullptr},
      {"AMOUNT", {.key = "AMOUNT"}, [](const Row& r) { return byNumber(amountOf(r)); }, nullptr},
      {"BORN", {.key = "BORN"}, born, nullptr},
      {"FLAG", {.key = "FLAG"}, [](const Row& r) { return byText(r.flag); }, nullptr},
      {"UNIQNAME", {.key = "NAME", .unique = true}, name, nullptr},
      {"PLUS", {.key = "AMOUNT", .forText = "AMOUNT > 0"}, [](const Row& r) { return byNumber(amountOf(r)); },
       [](const Row& r) { return amountOf(r) > 0; }},
      {"DNAME", {.key = "NAME", .descending = true}, name, nullptr},
      {"MIXED", {.key = "BORN", .forText = "FLAG", .unique = true, .descending = true}, born,
       [](const Row& r) { return r.flag == "T"; }},
  };
}

class OrderCreationTest : public DriverTest {
 protected:
  OrderCalls orders{m()};

  bool exists(const std::string& name) { return std::filesystem::exists(path(name)); }
};

// Creates all the tags in one compound file, then closes and reopens the table, so that the
// comparisons see what was written to disk and not what the creation left in memory.
TEST_F(OrderCreationTest, TagsReopenInTheModelsOrderAndPassTheChecker) {
  const std::vector<Row> rows = modelRows(3000);
  writeModelTable(rows, path("T.DBF"));
  WORKAREA* wa = openTable("T.DBF");
  ASSERT_NE(wa, nullptr);
  const std::vector<Case> all = cases();
  for (const Case& c : all) {
    OrderRequest request = c.request;
    request.tag = c.tag;
    std::uint16_t number = 0;
    ASSERT_EQ(orders.create(wa, request, &number), 1) << c.tag << ::testing::PrintToString(errorCodes());
    // A new tag takes the last number and becomes the controlling order at once.
    EXPECT_EQ(number, wa->orderCount);
    EXPECT_EQ(orders.controlling(wa), number);
  }
  EXPECT_TRUE(task().errors().empty());
  ASSERT_TRUE(closeTable(wa));
  // The table now says it has a structural index, and the index comes back.
  EXPECT_EQ(readFileBytes(path("T.DBF"))[28] & 1, 1);
  wa = openTable("T.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(+wa->orderCount, all.size());
  for (std::uint16_t n = 1; n <= all.size(); ++n) {
    const Case& c = all[n - 1];
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(orders.text(wa, 8, n), c.tag);
    EXPECT_EQ(storedRecords(wa, n), modelOrder(rows, c));
    // The calls below that give no order number act on the controlling order, so the focus has to
    // move first.
    ASSERT_EQ(orders.focus(wa, n), 1);
    EXPECT_EQ(orders.info(wa, 16), c.request.descending ? 1 : 0);
    EXPECT_EQ(orders.text(wa, 11), c.request.forText);
    // The first stored key is the last in a descending order's direction.
    std::vector<std::uint32_t> stored = storedRecords(wa, n);
    ASSERT_FALSE(stored.empty());
    // Goes by record number, then asks for that record's place in the order: with 3000 keys the
    // first stored one is number 1 in an ascending order and 3000 in a descending one.
    ASSERT_EQ(m().dbfGo(wa, stored.front()), 1);
    EXPECT_EQ(orders.keyNumber(wa), c.request.descending ? stored.size() : 1u);
  }
  // Two levels show that 3000 names did not fit in one leaf, so the checker also had a branch page
  // to look at.
  EXPECT_EQ(treeDepth(wa, 1), 2);
  EXPECT_EQ(indexProblems(wa, path("T.CDX")), std::vector<std::string>{});
  EXPECT_TRUE(task().errors().empty());
}

TEST_F(OrderCreationTest, ASingleOrderFileIsMadeOpenedAndPositionedAtItsTop) {
  const std::vector<Row> rows = modelRows(500);
  writeModelTable(rows, path("T.DBF"));
  WORKAREA* wa = openTable("T.DBF");
  ASSERT_NE(wa, nullptr);
  std::uint16_t number = 0;
  ASSERT_EQ(orders.create(wa, {.key = "AMOUNT", .bag = "money"}, &number), 1);
  EXPECT_EQ(number, 1);
  EXPECT_TRUE(exists("money.idx") || exists("MONEY.IDX")) << "the name's case (upper case on Windows)";
  EXPECT_EQ(orders.text(wa, 8), "MONEY");
  // Serves modelOrder alone; nothing is created from this request.
  const Case model{"MONEY", {.key = "AMOUNT"}, [](const Row& r) { return byNumber(amountOf(r)); }, nullptr};
  EXPECT_EQ(storedRecords(wa, 1), modelOrder(rows, model));
  // Made again under the same name: the old file is closed and replaced.
  ASSERT_EQ(orders.create(wa, {.key = "NAME", .bag = "money", .unique = true}, &number), 1);
  EXPECT_EQ(orders.info(wa, 17), 1);
  EXPECT_EQ(orders.text(wa, 2), "NAME");
  ASSERT_TRUE(closeTable(wa));
  wa = openTable("T.DBF");
  ASSERT_NE(wa, nullptr);
  EXPECT_EQ(+wa->orderCount, 0);  // no structural index
  // The path is given without an extension, and the order still has to be found.
  ASSERT_EQ(orders.add(wa, path("money"), &number), 1);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(orders.controlling(wa), 1);
  const Case unique{"MONEY", {.key = "NAME", .unique = true}, [](const Row& r) { return byText(padded(r.name, 8)); },
                    nullptr};
  EXPECT_EQ(storedRecords(wa, 1), modelOrder(rows, unique));
  EXPECT_EQ(indexProblems(wa, path("MONEY.IDX")), std::vector<std::string>{});
  EXPECT_TRUE(task().errors().empty());
}

// A single-order file's FOR condition is first asked of the area's other
// orders: the records they rule out are not tested, and an exact answer is
// not tested at all. Whichever way, the keys are those of the records that
// pass, and the area's own query is left as it was.
TEST_F(OrderCreationTest, ASingleOrderFilesConditionAnsweredByOtherOrdersKeysTheSameRecords) {
  const std::vector<Row> rows = modelRows(3000);
  writeModelTable(rows, path("T.DBF"));
  WORKAREA* wa = openTable("T.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(orders.create(wa, {.key = "NAME", .tag = "NAME"}), 1);
  ASSERT_EQ(orders.create(wa, {.key = "AMOUNT", .tag = "AMOUNT"}), 1);
  // A query of the area's own, set before the builds; its bitmap size and its count are checked
  // again at the end.
  ASSERT_EQ(m().dbfSetQuery(wa, "AMOUNT < 0"), 1);
  const std::int32_t before = wa->dbfArea->bitmapBytes;
  auto name = [](const Row& r) { return byText(padded(r.name, 8)); };
  const struct {
    const char* forText;
    std::function<bool(const Row&)> passes;
  } conditions[] = {
      {"NAME = 'fig'", [](const Row& r) { return r.name.rfind("fig", 0) == 0; }},                    // exact
      {"NAME = 'pear' .AND. FLAG", [](const Row& r) { return r.name.rfind("pear", 0) == 0 && r.flag == "T"; }},
      {"AMOUNT > 50 .OR. NAME = 'zz'", [](const Row& r) { return amountOf(r) > 50 || r.name.rfind("zz", 0) == 0; }},
      {".NOT. (NAME = 'p')", [](const Row& r) { return r.name.rfind("p", 0) != 0; }},
      {"FLAG", [](const Row& r) { return r.flag == "T"; }},                                           // no order
  };
  for (const auto& c : conditions) {
    SCOPED_TRACE(c.forText);
    std::uint16_t number = 0;
    ASSERT_EQ(orders.create(wa, {.key = "NAME", .bag = "part", .forText = c.forText}, &number), 1)
        << (task().errors().empty() ? 0 : task().errors().front().code);
    const Case model{"PART", {.key = "NAME", .forText = c.forText}, name, c.passes};
    EXPECT_EQ(storedRecords(wa, number), modelOrder(rows, model));
    // The order goes before the next round, so that a condition is not put to an order built for
    // the one before it.
    ASSERT_EQ(orders.remove(wa), 1);
  }
  EXPECT_EQ(wa->dbfArea->bitmapBytes, before);
  std::int32_t count = 1;
  ASSERT_EQ(m().dbfQueryCount(wa, &count), 1);
  // Counted from the rows; a "-0.00" is not below zero and does not count.
  EXPECT_EQ(count, std::count_if(rows.begin(), rows.end(), [](const Row& r) { return amountOf(r) < 0; }));
  EXPECT_TRUE(task().errors().empty());
}

TEST_F(OrderCreationTest, RecordNumbersPastSixteenBitsWidenTheLeafEntries) {
  DbfBuilder builder;
  builder.field("N", 'N', 6);
  // 7919 has no factor in common with 70000, so the products modulo 70000 take each value from 0
  // to 69999 once, in scattered order. Shifted they run from -35000 to 34999, which fits six
  // characters; record 2, for instance, holds 7919 - 35000 = -27081.
  for (int i = 0; i < 70000; ++i) builder.record({std::to_string((i * 7919) % 70000 - 35000)});
  builder.write(path("BIG.DBF"));
  WORKAREA* wa = openTable("BIG.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(orders.create(wa, {.key = "N", .tag = "N"}), 1);
  // 70000 needs 17 bits, one more than 16; the leaf is expected to go up to 24.
  EXPECT_EQ(recordBitsOfFirstLeaf(wa, 1), 24);
  std::vector<std::uint32_t> stored = storedRecords(wa, 1);
  ASSERT_EQ(stored.size(), 70000u);
  for (std::size_t i = 1; i < stored.size(); ++i) {
    // Works the value out again from the record number, whose row index is one less. The shift by
    // 35000 is left out, as it does not change the order.
    std::int64_t a = (static_cast<std::int64_t>(stored[i - 1] - 1) * 7919) % 70000;
    std::int64_t b = (static_cast<std::int64_t>(stored[i] - 1) * 7919) % 70000;
    // Strictly less: 70000 rising values between 0 and 69999 must be all of them, so this together
    // with the size check proves that no record is missing or repeated.
    ASSERT_LT(a, b) << i;
  }
  EXPECT_GE(treeDepth(wa, 1), 3);
  EXPECT_EQ(indexProblems(wa, path("BIG.CDX")), std::vector<std::string>{});
}

TEST_F(OrderCreationTest, ProgressGoesToTheHostsWindowInEvenStepsUpToAHundred) {
  struct Received {
    std::vector<int> percents;
  } received;
  // Captures nothing; the list to fill comes in through the context pointer, so `received` must
  // live as long as the sink is registered.
  auto sink = [](void* context, unsigned message, std::uintptr_t wParam, std::intptr_t) -> std::intptr_t {
    if (message == platform::kKeyDownMessage) {
      // The percentage arrives negated in an unsigned parameter: it is read back as signed, so
      // that -50 is not a huge number, and then negated to 50.
      static_cast<Received*>(context)->percents.push_back(-static_cast<int>(static_cast<std::intptr_t>(wParam)));
    }
    return 0;
  };
  platform::WindowHandle window = platform::registerMessageSink(sink, &received);
  ASSERT_NE(window, 0u);
  writeModelTable(modelRows(3000), path("T.DBF"));
  DbfBuilder().field("NAME", 'C', 8).write(path("EMPTY.DBF"));
  WORKAREA* wa = openTable("T.DBF");
  WORKAREA* empty = openTable("EMPTY.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_NE(empty, nullptr);
  // Set once both tables are open, so that what is received comes from the builds.
  task().context().progressWindow = window;
  ASSERT_EQ(orders.create(wa, {.key = "NAME", .tag = "NAME"}), 1);
  ASSERT_GE(received.percents.size(), 10u);
  EXPECT_EQ(received.percents.back(), 100);
  for (std::size_t i = 0; i < received.percents.size(); ++i) {
    int p = received.percents[i];
    // Steps of two from 2 to 100. A value may repeat, as the check below asks just that progress
    // does not go back.
    EXPECT_TRUE(p >= 1 && p <= 100 && p % 2 == 0) << p;
    if (i > 0) {
      EXPECT_GE(p, received.percents[i - 1]);
    }
  }
  // The halfway mark must be among them: progress that jumped from a low value to 100 would pass
  // the checks above.
  EXPECT_NE(std::find(received.percents.begin(), received.percents.end(), 50), received.percents.end());
  // An empty table jumps to 100.
  received.percents.clear();
  ASSERT_EQ(orders.create(empty, {.key = "NAME", .tag = "NAME"}), 1);
  EXPECT_EQ(received.percents, std::vector<int>{100});
  EXPECT_EQ(storedRecords(empty, 1), std::vector<std::uint32_t>{});
  EXPECT_EQ(indexProblems(empty, path("EMPTY.CDX")), std::vector<std::string>{});
  // A window that went away is forgotten, and the build goes on.
  platform::unregisterMessageSink(window);
  ASSERT_EQ(orders.rebuild(wa), 1);
  // Read after the rebuild, which met the closed window and has to clear the handle without
  // failing or reporting an error.
  const std::uintptr_t forgotten = task().context().progressWindow;
  EXPECT_EQ(forgotten, 0u);
  EXPECT_TRUE(task().errors().empty());
}

TEST_F(OrderCreationTest, ARebuildLaysEveryFileOutAsItsCreationDid) {
  writeModelTable(modelRows(2000), path("T.DBF"));
  WORKAREA* wa = openTable("T.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(orders.create(wa, {.key = "NAME", .tag = "NAME"}), 1);
  ASSERT_EQ(orders.create(wa, {.key = "AMOUNT", .tag = "AMOUNT", .forText = "FLAG"}), 1);
  ASSERT_EQ(orders.create(wa, {.key = "BORN", .bag = "B"}), 1);
  // Taken before anything is replaced; the rebuilt files are measured against these four.
  std::vector<std::uint32_t> before1 = storedRecords(wa, 1), before2 = storedRecords(wa, 2);
  std::vector<std::uint8_t> cdx = indexFileBytes(wa, path("T.CDX")), idx = indexFileBytes(wa, path("B.IDX"));
  // A tag made again under its name replaces the old one; the rebuild then
  // drops the old one's pages.
  ASSERT_EQ(orders.create(wa, {.key = "UPPER(NAME)", .tag = "NAME"}), 1);
  EXPECT_EQ(orders.info(wa, 17), 3);
  // The replaced tag's pages are still in the file, so it grows; without this the size check after
  // the rebuild would prove nothing.
  EXPECT_GT(indexFileBytes(wa, path("T.CDX")).size(), cdx.size());
  // Back to the first key expression, so that the rebuilt file holds the same keys as the
  // snapshot.
  ASSERT_EQ(orders.create(wa, {.key = "NAME", .tag = "NAME"}), 1);
  // Any record but the first would do: the rebuild reads the whole table and must put the area
  // back where it was.
  ASSERT_EQ(m().dbfGo(wa, 7), 1);
  ASSERT_EQ(orders.rebuild(wa), 1);
  EXPECT_EQ(recno(wa), 7);
  // The single-order file was not touched in between, so it must match byte for byte. The compound
  // file can match in size alone, since its tags now lie in another order.
  EXPECT_EQ(indexFileBytes(wa, path("B.IDX")), idx);
  EXPECT_EQ(indexFileBytes(wa, path("T.CDX")).size(), cdx.size());
  EXPECT_EQ(indexProblems(wa, path("T.CDX")), std::vector<std::string>{});
  std::uint16_t named = 0;
  // The tag made again no longer has its old number, so it is looked up by name.
  for (std::uint16_t n = 1; n <= wa->orderCount; ++n) {
    if (orders.text(wa, 8, n) == "NAME") named = n;
  }
  ASSERT_NE(named, 0);
  EXPECT_EQ(storedRecords(wa, named), before1);
  EXPECT_TRUE(task().errors().empty());
  ASSERT_TRUE(closeTable(wa));
  wa = openTable("T.DBF");
  ASSERT_NE(wa, nullptr);
  // Two, not three: the order in B.IDX is in a file of its own and does not open with the table.
  ASSERT_EQ(+wa->orderCount, 2);
  EXPECT_EQ(storedRecords(wa, 1), before2);  // AMOUNT's header now comes first
  EXPECT_EQ(storedRecords(wa, 2), before1);
}

// A text of `length` characters that compiles to `head` + `tail`: blanks
// between them make up the length.
std::string textOfLength(const std::string& head, const std::string& tail, std::size_t length) {
  // `length` must be at least the two parts together, or the unsigned subtraction wraps to a huge
  // count. "AMOUNT" and "+1" at 256 get 248 blanks between them.
  return head + std::string(length - head.size() - tail.size(), ' ') + tail;
}

// Runs each request on a freshly opened table and compares all the reports, in their order. Both
// possible index files are looked for each time, whichever kind was asked for.
TEST_F(OrderCreationTest, AFailedCreationReportsItsReasonsAndLeavesNoFile) {
  writeModelTable(modelRows(50), path("T.DBF"));
  struct Failure {
    const char* what;
    OrderRequest request;
    // In the order reported, the cause before what followed from it.
    std::vector<std::uint16_t> codes;
    bool readOnly = false;
    bool shared = false;
    std::string lastArgument = "";  // of the last report, when it has one
  };
  // One character more than the longest text kept, 255, which the last test shows to work.
  const std::string longKey = textOfLength("AMOUNT", "+1", 256);
  const std::string longFor = textOfLength("FLAG", ".AND. AMOUNT > 0", 256);
  const std::vector<Failure> failures = {
      {"read-only table", {.key = "NAME", .tag = "NAME"}, {kReadOnly}, true},
      {"FOR not logical", {.key = "NAME", .tag = "NAME", .forText = "AMOUNT"}, {kExprMustBeLogical}},
      {"key of no bytes", {.key = "TRIM(NAME)", .tag = "NAME", .forText = ""}, {kOrderKeyZeroLength}},
      // The compiler's reason first, then what could not be compiled.
      {"key that does not compile", {.key = "NAME +", .tag = "NAME"}, {kExprParameter, kExprEvaluation}, false, false,
       "NAME +"},
      {"FOR that does not compile", {.key = "NAME", .bag = "ONE", .forText = "FLAG .AND."},
       {kExprParameter, kExprEvaluation}, false, false, "FLAG .AND."},
      {"compound file on a shared table", {.key = "NAME", .tag = "NAME"}, {kNeedExclusive}, false, true},
      {"single-order file, read-only", {.key = "NAME", .bag = "ONE"}, {kReadOnly}, true},
      // Texts the order could not keep whole.
      {"key text too long", {.key = longKey, .tag = "NAME"}, {kOrderKeyTooLong}},
      {"FOR text too long", {.key = "NAME", .tag = "NAME", .forText = longFor}, {kOrderKeyTooLong}},
      {"FOR text too long, single-order file", {.key = "NAME", .bag = "ONE", .forText = longFor}, {kOrderKeyTooLong}},
      // Tag names that are no names.
      {"tag name of 11 characters", {.key = "NAME", .tag = "THISNAMEIST"}, {kTagNameRequired}},
      {"tag name with a blank", {.key = "NAME", .tag = "A B"}, {kTagNameRequired}},
      {"tag name starting with a digit", {.key = "NAME", .tag = "1ABC"}, {kTagNameRequired}},
      {"tag name starting with _", {.key = "NAME", .tag = "_ABC"}, {kTagNameRequired}},
      {"tag name with a dash", {.key = "NAME", .tag = "A-B"}, {kTagNameRequired}},
      {"tag name of blanks", {.key = "NAME", .tag = "   "}, {kTagNameRequired}},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    WORKAREA* wa = openTable("T.DBF", nullptr, f.shared, f.readOnly);
    ASSERT_NE(wa, nullptr);
    // Starts at a value that no failure returns, so the 0 expected below shows that the call did
    // set it.
    std::uint16_t number = 7;
    EXPECT_EQ(orders.create(wa, f.request, &number), 0);
    EXPECT_EQ(number, 0);
    // Has to come before takeErrorCodes, which empties the list. With no report at all, back()
    // would be undefined; the comparison of codes then shows the failure.
    if (!f.lastArgument.empty() && !task().errors().empty()) {
      EXPECT_EQ(task().errors().back().argument, f.lastArgument);
    }
    EXPECT_EQ(takeErrorCodes(), f.codes);
    EXPECT_EQ(+wa->orderCount, 0);
    EXPECT_FALSE(exists("T.CDX"));
    EXPECT_FALSE(exists("ONE.IDX"));
    // The next round opens the same table, perhaps in another mode, so it must be closed here.
    EXPECT_TRUE(closeTable(wa));
  }
}

TEST_F(OrderCreationTest, TheEmptyTagNameOfACompoundFileIsRefused) {
  writeModelTable(modelRows(5), path("T.DBF"));
  WORKAREA* wa = openTable("T.DBF");
  ASSERT_NE(wa, nullptr);
  // Fills in the driver's structures directly instead of going through OrderCalls. `info` holds
  // just pointers to the others, so they all have to live until the call returns.
  DBORDERCONDINFO condition{};
  VALUE key{};
  key.type = kValueText;
  key.payload.pointer = const_cast<char*>("NAME");
  VALUE result{};
  DBORDERCREATEINFO info{};
  info.condition = &condition;
  info.tagName = "";
  info.result = &result;
  info.keyExpression = &key;
  EXPECT_EQ(m().dbfOrderCreate(wa, &info), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kTagNameRequired});
  EXPECT_FALSE(exists("T.CDX"));
}

// The counterpart of the failures above: the same texts one character shorter, at 255, and a tag
// name of ten characters instead of eleven.
TEST_F(OrderCreationTest, TextsOfTheLongestLengthAndNamesOfTenAreKeptWhole) {
  writeModelTable(modelRows(300), path("T.DBF"));
  WORKAREA* wa = openTable("T.DBF");
  ASSERT_NE(wa, nullptr);
  const std::string key = textOfLength("AMOUNT", "+1", 255);
  const std::string forText = textOfLength("FLAG", ".AND. AMOUNT > 0", 255);
  ASSERT_EQ(orders.create(wa, {.key = key, .tag = "Tag_45678A", .forText = forText}), 1)
      << ::testing::PrintToString(errorCodes());
  ASSERT_EQ(orders.create(wa, {.key = "NAME", .tag = "n  "}), 1);  // trailing blanks are no part of a name
  // The rebuild writes the orders anew, so the texts have to come through both that and the
  // reopening.
  ASSERT_EQ(orders.rebuild(wa), 1);
  ASSERT_TRUE(closeTable(wa));
  wa = openTable("T.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(+wa->orderCount, 2);
  // Given in mixed case, the name comes back in upper case.
  EXPECT_EQ(orders.text(wa, 8, 1), "TAG_45678A");
  EXPECT_EQ(orders.text(wa, 8, 2), "N");
  ASSERT_EQ(orders.focus(wa, 1), 1);
  EXPECT_EQ(orders.text(wa, 2), key);
  EXPECT_EQ(orders.text(wa, 11), forText);
  EXPECT_EQ(indexProblems(wa, path("T.CDX")), std::vector<std::string>{});
  EXPECT_TRUE(task().errors().empty());
}

}  // namespace
}  // namespace qf::test
