// A tag added to a compound file whose writes fail part-way, or whose disk
// fills, costs the file none of the tags it had: afterwards, and after the
// table is opened again, they all open, walk the keys they walked before and
// pass the integrity check, and the new tag is either all there or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "build/failing_writes_fixture.h"
#include "index/stored_keys.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

class FailedTagAdditionTest : public FailingWritesTest {
 protected:
  void writeTable() {
    DbfBuilder builder;
    builder.field("NAME", 'C', 10).field("N", 'N', 8);
    for (int i = 1; i <= 3000; ++i) builder.record({"k" + std::to_string((i * 7919) % 5003), std::to_string(i % 977)});
    builder.write(path("T.DBF"));
  }

  // Tag name -> its records in key order, each walked from its top.
  std::map<std::string, std::vector<std::uint32_t>> tags(WORKAREA* wa) {
    std::map<std::string, std::vector<std::uint32_t>> found;
    for (std::uint16_t n = 1; n <= wa->orderCount; ++n) {
      EXPECT_EQ(orders.focus(wa, n), 1);
      EXPECT_EQ(m().dbfGoTop(wa), 1);
      found[orders.text(wa, 8, n)] = storedRecords(wa, n);
    }
    return found;
  }

  void tryAdditions(int tagCount);

};

TEST_F(FailedTagAdditionTest, AFailedAdditionKeepsEveryTagTheFileHad) {
  // A directory of one page, and one of several.
  for (int tagCount : {2, 60}) {
    SCOPED_TRACE(std::to_string(tagCount) + " tags");
    tryAdditions(tagCount);
  }
}

void FailedTagAdditionTest::tryAdditions(int tagCount) {
  writeTable();
  std::filesystem::remove(path("T.CDX"));
  const OrderRequest added{.key = "STR(N) + NAME", .tag = "ADDED"};
  // The file as it is before each try, and what a whole addition gives.
  WORKAREA* wa = openTable("T.DBF");
  ASSERT_NE(wa, nullptr);
  for (int n = 1; n <= tagCount; ++n) {
    // Names that share no prefix fill the directory's leaves.
    std::string tag;
    for (unsigned x = static_cast<unsigned>(n) * 2654435761u; tag.size() < 10; x = x * 1103515245u + 12345u) {
      tag += static_cast<char>('A' + (x >> 16) % 26);
    }
    ASSERT_EQ(orders.create(wa, {.key = n % 2 ? "NAME" : "N", .tag = tag}), 1);
  }
  const auto before = tags(wa);
  ASSERT_TRUE(closeTable(wa));
  const std::vector<std::uint8_t> original = readFileBytes(path("T.CDX"));
  wa = openTable("T.DBF");
  ASSERT_NE(wa, nullptr);
  setFaultPlan({});
  ASSERT_EQ(orders.create(wa, added), 1);
  ASSERT_TRUE(closeTable(wa));
  const int writes = writesSeen();
  wa = openTable("T.DBF");
  ASSERT_NE(wa, nullptr);
  const auto whole = tags(wa);
  ASSERT_EQ(whole.size(), before.size() + 1);
  ASSERT_TRUE(closeTable(wa));

  struct Fault {
    std::string what;
    FaultPlan plan;
  };
  std::vector<Fault> faults;
  std::set<int> points;
  for (int at : {1, 2, writes / 2, writes - 2, writes - 1, writes}) points.insert(std::max(at, 1));
  for (int at : points) {
    faults.push_back({"every write from write " + std::to_string(at), {.failWrite = at, .keepFailing = true}});
    faults.push_back({"write " + std::to_string(at) + " alone", {.failWrite = at}});
  }
  const auto size = static_cast<std::int64_t>(original.size());
  faults.push_back({"a disk full at the file's end", {.spaceLimit = size}});
  faults.push_back({"a disk full a page past the file's end", {.spaceLimit = size + 512}});
  faults.push_back({"a disk full a little short of a whole addition", {.spaceLimit = size + 8 * 1024}});
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    writeFileBytes(path("T.CDX"), original);
    wa = openTable("T.DBF");
    ASSERT_NE(wa, nullptr);
    setFaultPlan(fault.plan);
    orders.create(wa, added);
    closeTable(wa);  // the file layer may write what it cached only now
    clearFaults();
    takeErrorCodes();
    wa = openTable("T.DBF");
    ASSERT_NE(wa, nullptr) << "the index no longer opens";
    auto now = tags(wa);
    if (now.size() == whole.size()) {
      EXPECT_EQ(now, whole);
    } else {
      EXPECT_EQ(now, before);
    }
    expectClean(wa, {"T.CDX"});
    EXPECT_TRUE(takeErrorCodes().empty());
    ASSERT_TRUE(closeTable(wa));
  }
}

}  // namespace
}  // namespace qf::test
