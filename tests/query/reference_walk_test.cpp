// The reference tables walked in every tag's order with SET DELETED ON
// through the filtered skip, as a host walks them: the records met, both
// ways, are those their writer recorded, and the count is their number.
// A query of the FOR condition of tag HIGH walks as HIGH does.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "query/query_fixture.h"
#include "support/expected_file.h"
#include "support/order_calls.h"
#include "support/reference_files.h"

namespace qf::test {
namespace {

// Holds one table and the walks its expected file records, keyed by tag name and switch setting
// run together. The test parameter is the table's base name, used for both the .dbf and the
// expected file.
class ReferenceFilteredWalk : public QueryTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    table_ = GetParam();
    // The skip returns from SetUp and the test body does not run, so the members left unset here
    // are not used.
    if (!copyReferenceTable(table_, path(""))) GTEST_SKIP() << "no reference files";
    wa_ = openTable(path(table_ + ".dbf"), "REF");
    ASSERT_NE(wa_, nullptr) << ::testing::PrintToString(errorCodes());
    tags_ = lines("TAGS")[0];
    count_ = std::stoi(lines("RECCOUNT")[0][1]);
    // Fields 1 and 2 form the key and field 4 holds the record numbers: NAME and ON give NAMEON.
    for (auto& line : lines("ORDER")) walks_[line[1] + line[2]] = numbersIn(line[4]);
    for (auto& line : lines("REVORDER")) reversed_[line[1] + line[2]] = numbersIn(line[4]);
  }

  std::vector<std::vector<std::string>> lines(const std::string& kind) {
    return expectedLines(referenceFiles() / (table_ + ".expected.txt"), kind);
  }
  // Tag names start at index 2 of the TAGS line, so index 2 is order 1 and index 4 is order 3. 0
  // means the table has no such tag.
  std::uint16_t tagNumber(const std::string& tag) {
    for (std::size_t n = 2; n < tags_.size(); ++n) {
      if (tags_[n] == tag) return static_cast<std::uint16_t>(n - 1);
    }
    return 0;
  }

  std::string table_;
  WORKAREA* wa_ = nullptr;
  std::vector<std::string> tags_;
  std::int32_t count_ = 0;
  std::map<std::string, std::vector<std::int32_t>> walks_, reversed_;
};

TEST_P(ReferenceFilteredWalk, EveryTagUnderSetDeletedOn) {
  task().context().deletedSwitch = 1;
  OrderCalls orders(m());
  for (std::size_t n = 2; n < tags_.size(); ++n) {
    const std::string& tag = tags_[n];
    SCOPED_TRACE(tag);
    // Checked first because operator[] below would add an empty walk for a missing key and compare
    // with that.
    ASSERT_TRUE(walks_.count(tag + "ON")) << "a recorded walk";
    ASSERT_EQ(orders.focus(wa_, static_cast<std::uint16_t>(n - 1)), 1);
    const std::vector<std::int32_t>& expected = walks_[tag + "ON"];
    EXPECT_EQ(visibleForward(wa_, static_cast<std::size_t>(count_)), expected);
    // A separate backward list is optional; without one, going back must retrace the forward walk
    // exactly.
    auto other = reversed_.find(tag + "ON");
    const std::vector<std::int32_t>& back = other != reversed_.end() ? other->second : expected;
    for (bool fromEnd : {false, true}) {
      std::vector<std::int32_t> backward = visibleBackward(wa_, static_cast<std::size_t>(count_), fromEnd);
      // Both lists are kept in forward sense, so records met as 3, 1, 2 are compared as 2, 1, 3.
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(backward, back) << (fromEnd ? "from EOF" : "from the bottom");
    }
    EXPECT_EQ(queryCount(wa_), static_cast<std::int32_t>(expected.size()));
  }
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

TEST_P(ReferenceFilteredWalk, AQueryOfAForConditionWalksAsItsTag) {
  const std::uint16_t high = tagNumber("HIGH");
  const std::uint16_t name = tagNumber("NAME");
  if (high == 0 || name == 0) GTEST_SKIP() << "no tag HIGH";
  OrderCalls orders(m());
  for (const char* deleted : {"OFF", "ON"}) {
    SCOPED_TRACE(std::string("SET DELETED ") + deleted);
    task().context().deletedSwitch = std::string(deleted) == "ON" ? 1 : 0;
    // In HIGH's own order the query holds every record HIGH holds.
    ASSERT_EQ(orders.focus(wa_, high), 1);
    ASSERT_EQ(setQuery(wa_, "PAY > 4000"), 1);
    EXPECT_EQ(visibleForward(wa_, static_cast<std::size_t>(count_)), walks_[std::string("HIGH") + deleted]);
    EXPECT_EQ(queryCount(wa_), static_cast<std::int32_t>(walks_[std::string("HIGH") + deleted].size()));
    // In NAME's order (UPPER(NAME)) the same records, in that order.
    ASSERT_EQ(orders.focus(wa_, name), 1);
    // The query stays set while the order changes, so the expected list is NAME's walk with the
    // records outside HIGH left out: 4, 2, 7, 1 with HIGH holding 7 and 4 gives 4, 7.
    std::vector<std::int32_t> expected;
    std::vector<std::int32_t> inHigh = walks_[std::string("HIGH") + deleted];
    // A walk is in key order, but binary_search needs ascending record numbers.
    std::sort(inHigh.begin(), inHigh.end());
    for (std::int32_t record : walks_[std::string("NAME") + deleted]) {
      if (std::binary_search(inHigh.begin(), inHigh.end(), record)) expected.push_back(record);
    }
    EXPECT_EQ(visibleForward(wa_, static_cast<std::size_t>(count_)), expected);
    EXPECT_EQ(queryCount(wa_), static_cast<std::int32_t>(expected.size()));
    // Cleared so that the pass with the other switch setting starts without a query.
    EXPECT_EQ(m().dbfClearQuery(wa_), 1);
  }
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReferenceFilteredWalk, ::testing::Values("staff", "tiny"));

}  // namespace
}  // namespace qf::test
