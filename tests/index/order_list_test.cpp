// The order list over index files: the reference compound file attached at
// open and read as its writer read it, the list's numbering rules, the
// answers of dbfOrderInfo, the call points in expressions, and damaged
// index files turned away with a report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "expr/expression_fixture.h"
#include "index/index_format.h"
#include "index/stored_keys.h"
#include "index/order_list.h"
#include "index/order_tree.h"
#include "res/messages.h"
#include "support/expected_file.h"
#include "support/order_calls.h"
#include "support/table_builder.h"
#include "support/reference_files.h"

namespace qf::test {
namespace {

// A table whose structural index was taken away no longer says it has one.
void clearStructuralFlag(const std::string& table) {
  std::vector<std::uint8_t> bytes = readFileBytes(table);
  bytes[28] = 0;
  writeFileBytes(table, bytes);
}


// The lines of the table's expected file that start with `kind`.
std::vector<std::vector<std::string>> expectedLines(const std::string& table, const std::string& kind) {
  return test::expectedLines(referenceFiles() / (table + ".expected.txt"), kind);
}

// The record numbers of a field.
std::vector<std::uint32_t> numbers(const std::string& text) {
  std::vector<std::uint32_t> out;
  for (std::int32_t n : numbersIn(text)) out.push_back(static_cast<std::uint32_t>(n));
  return out;
}

class OrderListTest : public ExpressionTest {
 protected:
  OrderCalls orders{m()};

  // Copies a reference table with its memo and index into a folder of the
  // test's own (the folder itself holds the expression tests' STAFF table).
  bool copyFixture(const std::string& table) {
    if (!std::filesystem::exists(referenceFiles() / (table + ".cdx"))) return false;
    std::filesystem::create_directories(path("ref"));
    for (const char* extension : {".dbf", ".fpt", ".cdx"}) {
      std::filesystem::path source = referenceFiles() / (table + extension);
      if (std::filesystem::exists(source)) {
        std::filesystem::copy_file(source, path("ref/" + table + extension), std::filesystem::copy_options::overwrite_existing);
      }
    }
    return true;
  }

  // A table of names with two tags in T.CDX and a single-order file N.IDX.
  WORKAREA* namesWithOrders() {
    DbfBuilder builder;
    builder.field("NAME", 'C', 8).field("N", 'N', 4);
    for (const char* name : {"pear", "apple", "fig", "kiwi", "date", "lime"}) {
      builder.record({name, std::to_string(std::strlen(name))});
    }
    builder.write(path("T.DBF"));
    WORKAREA* wa = openTable("T.DBF");
    if (wa == nullptr) return nullptr;
    EXPECT_EQ(orders.create(wa, {.key = "NAME", .tag = "BYNAME"}), 1) << (task().errors().empty() ? std::string() : task().errors()[0].argument);
    EXPECT_EQ(orders.create(wa, {.key = "N", .tag = "BYN"}), 1);
    EXPECT_EQ(orders.create(wa, {.key = "UPPER(NAME)", .bag = "N"}), 1);
    return wa;
  }
};

// The reference tables' structural indexes, opened and read as their
// writer read them.
class ReferenceIndexTest : public OrderListTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReferenceIndexTest, OpensWithItsTagsInHeaderOrderAndWalksAsItsWriterRead) {
  const std::string table = GetParam();
  if (!copyFixture(table)) GTEST_SKIP() << "no reference files beside the repository";
  WORKAREA* wa = openTable(path("ref/" + table + ".dbf"), "REF");
  ASSERT_NE(wa, nullptr) << ::testing::PrintToString(errorCodes());
  EXPECT_TRUE(task().errors().empty());
  // Attached at open through the host: the structural index.
  std::vector<std::string> names = expectedLines(table, "TAGS")[0];
  ASSERT_EQ(+wa->orderCount, std::stoi(names[1]));
  EXPECT_EQ(orders.info(wa, 17), std::stoi(names[1]));
  EXPECT_EQ(+wa->lockScheme, 1);
  std::map<std::string, std::string> keys, fors, flags;
  for (auto& line : expectedLines(table, "TAGKEY")) keys[line[1]] = line[2];
  for (auto& line : expectedLines(table, "TAGFOR")) fors[line[1]] = line.size() > 2 ? line[2] : "";
  std::map<std::string, std::vector<std::uint32_t>> expectedOrder;
  for (auto& line : expectedLines(table, "ORDER")) {
    if (line[2] == "OFF") expectedOrder[line[1]] = numbers(line[4]);
  }
  for (std::uint16_t n = 1; n <= wa->orderCount; ++n) {
    const std::string tag = names[n + 1];
    SCOPED_TRACE(tag);
    EXPECT_EQ(orders.text(wa, 8, n), tag);
    ASSERT_EQ(orders.focus(wa, n), 1);
    EXPECT_EQ(orders.text(wa, 2), keys[tag]);
    EXPECT_EQ(orders.text(wa, 11), fors[tag]);
    std::vector<std::uint32_t> records = storedRecords(wa, n);
    bool descending = orders.info(wa, 16) != 0;
    if (descending) std::reverse(records.begin(), records.end());
    EXPECT_EQ(records, expectedOrder[tag]);
  }
  // Key numbers of chosen records, in each tag's own direction.
  for (auto& line : expectedLines(table, "KEYNO")) {
    if (line[2] != "OFF") continue;
    std::uint16_t number = 0;
    ASSERT_NE(index::orderByName(wa, line[1].c_str(), &number), nullptr);
    ASSERT_EQ(orders.focus(wa, number), 1);
    ASSERT_EQ(m().dbfGo(wa, std::stoul(line[3])), 1);
    EXPECT_EQ(orders.keyNumber(wa), std::stoul(line[4])) << line[1] << " record " << line[3];
  }
  EXPECT_EQ(indexProblems(wa, path("ref/" + table + ".cdx")), std::vector<std::string>{});
  // Opened again by name after the list was cleared: the same tags.
  ASSERT_EQ(orders.clear(wa), 1);
  ASSERT_EQ(orders.add(wa, path("ref/" + table + ".cdx")), 1);
  EXPECT_EQ(+wa->orderCount, std::stoi(names[1]));
  EXPECT_EQ(orders.text(wa, 8, 1), names[2]);
  EXPECT_TRUE(task().errors().empty());
  EXPECT_TRUE(closeTable(wa));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReferenceIndexTest, ::testing::Values("staff", "tiny"));

TEST_F(OrderListTest, OrdersAreNumberedByElementAndAnEmptiedElementKeepsTheOthersNumbers) {
  WORKAREA* wa = namesWithOrders();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(+wa->orderCount, 3);
  EXPECT_EQ(orders.controlling(wa), 3);  // the last one made controls
  EXPECT_EQ(orders.text(wa, 8, 3), "N");
  // A compound file already open: nothing happens.
  EXPECT_EQ(orders.add(wa, path("T.CDX")), 1);
  EXPECT_EQ(+wa->orderCount, 3);
  // An open single-order file becomes controlling again.
  ASSERT_EQ(orders.focus(wa, 1), 1);
  std::uint16_t number = 0;
  EXPECT_EQ(orders.add(wa, path("N.IDX"), &number), 1);
  EXPECT_EQ(number, 3);
  EXPECT_EQ(orders.controlling(wa), 3);
  // Focus on an order that is not open: 5700, the old one restored.
  std::uint16_t previous = 0;
  EXPECT_EQ(orders.focus(wa, 9, &previous), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kOrderAreaInvalid});
  EXPECT_EQ(orders.controlling(wa), 3);
  // A tag of a compound file cannot be deleted alone.
  ASSERT_EQ(orders.focus(wa, 1), 1);
  EXPECT_EQ(orders.remove(wa), 0);
  EXPECT_EQ(orders.info(wa, 17), 3);
  // The single-order file's order can; a new one goes behind the others.
  ASSERT_EQ(orders.focus(wa, 3), 1);
  EXPECT_EQ(orders.remove(wa), 1);
  EXPECT_EQ(orders.controlling(wa), 0);
  EXPECT_EQ(orders.info(wa, 17), 2);
  EXPECT_EQ(orders.add(wa, path("N.IDX"), &number), 1);
  EXPECT_EQ(number, 3);
  EXPECT_EQ(orders.text(wa, 8, 1), "BYNAME");
  EXPECT_EQ(orders.text(wa, 8, 2), "BYN");
  // Order number by name: a match goes to the host word, none leaves it.
  std::memcpy(wa->resultValue, "\x07\x00", 2);
  EXPECT_EQ(orders.info(wa, 9, const_cast<char*>("byn")), 1);
  std::uint16_t word = 0;
  std::memcpy(&word, wa->resultValue, 2);
  EXPECT_EQ(word, 2);
  EXPECT_EQ(orders.info(wa, 9, const_cast<char*>("nothing")), 1);
  std::memcpy(&word, wa->resultValue, 2);
  EXPECT_EQ(word, 2);
  EXPECT_EQ(orders.clear(wa), 1);
  EXPECT_EQ(+wa->orderCount, 0);
  EXPECT_TRUE(wa->orders == nullptr);
  EXPECT_EQ(orders.controlling(wa), 0);
  EXPECT_TRUE(task().errors().empty());
  // The structural index comes back with the table.
  ASSERT_TRUE(closeTable(wa));
  wa = openTable("T.DBF");
  ASSERT_NE(wa, nullptr);
  EXPECT_EQ(orders.info(wa, 17), 2);
}

TEST_F(OrderListTest, OrderInfoAnswersForTheControllingOrder) {
  WORKAREA* wa = namesWithOrders();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(orders.focus(wa, 1), 1);
  struct Case {
    std::uint16_t code;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{2, "NAME"}, {8, "BYNAME"}, {10, "NAME"}, {11, ""}}) {
    EXPECT_EQ(orders.text(wa, c.code), c.text) << c.code;
  }
  EXPECT_NE(orders.text(wa, 3).find("T.CDX"), std::string::npos);
  std::uint16_t kind = 0;
  EXPECT_EQ(orders.info(wa, 5, &kind), 1);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(orders.info(wa, 15), 0);
  EXPECT_EQ(orders.info(wa, 16), 0);
  // The key number and the current key follow dbfGo: apple date fig kiwi lime pear.
  ASSERT_EQ(m().dbfGo(wa, 4), 1);  // kiwi
  EXPECT_EQ(orders.keyNumber(wa), 4u);
  char key[64] = {};
  EXPECT_EQ(orders.info(wa, 14, key), 8);
  EXPECT_EQ(std::string(key, 8), "kiwi    ");
  double position = 0;
  EXPECT_EQ(orders.info(wa, 6, &position), 1);
  EXPECT_NEAR(position, 3.5 / 6, 1e-9);
  position = 0.0;  // the first key: apple, record 2
  EXPECT_EQ(orders.info(wa, 7, &position), 1);
  EXPECT_EQ(recno(wa), 2);
  // A numeric key as text.
  ASSERT_EQ(orders.focus(wa, 2), 1);
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  EXPECT_EQ(orders.info(wa, 14, key), 24);
  EXPECT_EQ(std::string(key, 24), "              4.00000000");
  // Without a controlling order only 8, 9 and 17 answer.
  ASSERT_EQ(orders.focus(wa, 0), 1);
  EXPECT_EQ(orders.info(wa, 2, key), 0);
  EXPECT_EQ(orders.info(wa, 17), 3);
  EXPECT_EQ(orders.text(wa, 8, 2), "BYN");
  EXPECT_TRUE(task().errors().empty());
}

TEST_F(OrderListTest, ExpressionsSeeTheControllingOrder) {
  WORKAREA* wa = namesWithOrders();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(orders.focus(wa, 2), 1);
  ASSERT_EQ(m().dbfGo(wa, 3), 1);  // fig, 3
  struct Case {
    const char* text;
    char type;
    std::string result;
  };
  for (const Case& c : std::vector<Case>{{"ORDER()", 'N', "2"},
                                        {"ORDKEY()", 'C', "N"},
                                        {"INDEXKEY()", 'C', "N"},
                                        {"QKEYVAL('byname')", 'C', "fig     "},
                                        {"QKEYVAL('BYN')", 'N', "3"},
                                        {"QKEYVAL('none')", 'C', ""}}) {
    Evaluated e = evaluate(c.text, wa);
    EXPECT_TRUE(e.ok) << c.text;
    EXPECT_EQ(e.type, c.type) << c.text;
    EXPECT_EQ(e.text, c.result) << c.text;
  }
  // QKEYVAL leaves the controlling order as it found it.
  EXPECT_EQ(orders.controlling(wa), 2);
}

TEST_F(OrderListTest, GoingToARecordPositionsTheControllingOrderOnItsKey) {
  WORKAREA* wa = namesWithOrders();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(orders.focus(wa, 1), 1);
  for (std::int32_t record = 1; record <= 6; ++record) {
    ASSERT_EQ(m().dbfGo(wa, record), 1);
    OrderTag* order = wa->dbfArea->controllingOrder;
    ASSERT_GE(+order->depth, 0) << record;
    EXPECT_EQ(+order->currentRecord, static_cast<std::uint32_t>(record));
    std::vector<StoredKey> keys;
    ASSERT_TRUE(storedKeys(wa, 1, keys));
    auto at = std::find_if(keys.begin(), keys.end(), [&](const StoredKey& k) { return k.record == order->currentRecord; });
    ASSERT_NE(at, keys.end());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(order->currentKey), 8), at->key);
    EXPECT_EQ(+order->positions[order->depth].entry, at - keys.begin() + 1);
  }
}

// Damaged index files: each case changes the bytes of a good file; opening
// it, or walking its tags when it opens, ends in 800 or 2102 and never reads
// outside the file or runs on.
TEST_F(OrderListTest, DamagedIndexFilesAreRefusedWithAReport) {
  DbfBuilder builder;
  builder.field("NAME", 'C', 10);
  for (int i = 0; i < 8000; ++i) builder.record({"K" + std::to_string(100000 + i * 7919 % 8000)});
  builder.write(path("D.DBF"));
  WORKAREA* wa = openTable("D.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(orders.create(wa, {.key = "NAME", .tag = "NAME"}), 1);
  ASSERT_EQ(orders.create(wa, {.key = "NAME", .bag = "ONE"}), 1);
  ASSERT_EQ(treeDepth(wa, 1), 3);
  ASSERT_TRUE(closeTable(wa));
  const std::vector<std::uint8_t> good = readFileBytes(path("D.CDX"));
  const std::vector<std::uint8_t> goodIdx = readFileBytes(path("ONE.IDX"));
  const std::uint32_t tag = index::readU32(good.data() + 1024 + 24) & 0xFFFF;  // the directory's one entry
  ASSERT_EQ(tag, 1536u);
  const std::uint32_t root = index::readU32(good.data() + tag);
  auto firstChild = [](const std::vector<std::uint8_t>& bytes, std::uint32_t page) {
    return index::readU32BE(bytes.data() + page + 12 + 10 + 4);
  };
  const std::uint32_t middle = firstChild(good, root);
  const std::uint32_t leaf = firstChild(good, middle);
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* what;
    bool idx;
    std::function<void(Bytes&)> damage;
  };
  const std::vector<Case> cases = {
      {"length not a multiple of 512", false, [](Bytes& b) { b.resize(b.size() + 100); }},
      {"shorter than a header", true, [](Bytes& b) { b.resize(512); }},
      {"not a compact index", false, [](Bytes& b) { b[14] = 0x40; }},
      {"compound contents under an IDX name", true, [&](Bytes& b) { b = good; }},
      {"root outside the file", false, [&](Bytes& b) { index::writeU32(b.data() + tag, b.size() + 512); }},
      {"root not on a page", false, [&](Bytes& b) { index::writeU32(b.data() + tag, root + 7); }},
      {"root on the header", false, [&](Bytes& b) { index::writeU32(b.data() + tag, tag); }},
      {"child outside the file", false, [&](Bytes& b) { index::writeU32BE(b.data() + root + 12 + 14, 0x7FFFFE00); }},
      {"interior key count past the page", false, [&](Bytes& b) { index::writeU16(b.data() + middle + 2, 40); }},
      {"interior key count 0", false, [&](Bytes& b) { index::writeU16(b.data() + middle + 2, 0); }},
      {"leaf key count past the page", false, [&](Bytes& b) { index::writeU16(b.data() + leaf + 2, 1000); }},
      {"free space that disagrees", false, [&](Bytes& b) { index::writeU16(b.data() + leaf + 12, b[leaf + 12] + 1); }},
      {"record bits past 32", false, [&](Bytes& b) { b[leaf + 20] = 40; }},
      {"entry bytes too few for the bits", false, [&](Bytes& b) { b[leaf + 23] = 1; }},
      {"sibling loop", false, [&](Bytes& b) { index::writeU32(b.data() + leaf + 8, leaf); }},
      {"sibling outside the file", false, [&](Bytes& b) { index::writeU32(b.data() + leaf + 8, 0xFFFFFE00); }},
      {"directory naming a header outside the file", false,
       [&](Bytes& b) { index::writeU16(b.data() + 1024 + 24, 0xFE00); }},
      {"tag header with key length 0", false, [&](Bytes& b) { index::writeU16(b.data() + tag + 12, 0); }},
      {"numeric key in a header of 10-byte keys", false,
       [&](Bytes& b) { std::memcpy(b.data() + tag + 512, "LEN(NAME)", 10); }},
      {"single-order root loop", true,
       [&](Bytes& b) {
         std::uint32_t r = index::readU32(b.data());
         if (!index::PageHeader::decode(b.data() + r).leaf()) index::writeU32BE(b.data() + r + 12 + 14, r);
         else index::writeU32(b.data() + r + 8, r);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = c.idx ? goodIdx : good;
    c.damage(bytes);
    std::filesystem::remove(path("D.CDX"));
    clearStructuralFlag(path("D.DBF"));
    writeFileBytes(path(c.idx ? "ONE.IDX" : "X.CDX"), bytes);
    task().clearErrors();
    wa = openTable("D.DBF");
    ASSERT_NE(wa, nullptr);
    bool opened = orders.add(wa, path(c.idx ? "ONE.IDX" : "X.CDX")) == 1;
    bool walked = opened;
    for (std::uint16_t n = 1; opened && n <= wa->orderCount; ++n) {
      std::vector<StoredKey> keys;
      walked = storedKeys(wa, n, keys) && walked;
    }
    EXPECT_FALSE(opened && walked) << "the damage went unnoticed";
    std::vector<std::uint16_t> codes = takeErrorCodes();
    ASSERT_FALSE(codes.empty());
    EXPECT_TRUE(codes[0] == kIndexFormat || codes[0] == kIndexPageRead) << codes[0];
    if (!opened) {
      EXPECT_EQ(codes.size(), 1u);
      EXPECT_EQ(+wa->orderCount, 0);
    }
    EXPECT_TRUE(closeTable(wa));
    std::filesystem::remove(path("X.CDX"));
    writeFileBytes(path("ONE.IDX"), goodIdx);
  }
}

}  // namespace
}  // namespace qf::test
