// The external sort: whatever the arena size and however many runs, items
// come back as a stable sort of them by the host's key comparison; its
// failures are reported once and leave no temporary file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <vector>

#include "build/external_sort.h"
#include "file/fault_io.h"
#include "frame/errors.h"
#include "res/messages.h"
#include "support/driver_fixture.h"

namespace qf::test {
namespace {

// Shared tools for the sort tests: `items` makes input whose right order the standard library can
// work out, and `filesInFolder` shows whether a temporary file remains in the test's folder.
class ExternalSortTest : public DriverTest {
 protected:
  // The arena size and the faults are set through free functions and outlast a test, so they are
  // put back here, before the base class tears down; otherwise the next test would inherit them.
  void TearDown() override {
    build::setSortArenaSize(build::kDefaultSortArena);
    clearFaults();
    removeFaultIo();
    DriverTest::TearDown();
  }

  // Items of `keyLength` bytes drawn from `distinct` values, the record
  // numbers 1, 2, ... in the order they are added.
  static std::vector<std::vector<std::uint8_t>> items(std::size_t count, std::uint16_t keyLength, int distinct,
                                                      unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<std::uint8_t> item(keyLength + 4u, ' ');
      std::uint32_t value = static_cast<std::uint32_t>(random() % static_cast<unsigned>(distinct));
      // The value becomes four base-32 digits, highest first, so that byte order follows the
      // value: 33 gives "AABB". The tests use 5000 values at most, so different values give
      // different keys. Key bytes past the fourth stay blank.
      for (int k = 0; k < 4 && k < keyLength; ++k) item[k] = static_cast<std::uint8_t>('A' + (value >> (5 * (3 - k))) % 32);
      // Items with equal keys differ only in this number, which is how a sort that is not stable
      // shows up.
      std::uint32_t record = static_cast<std::uint32_t>(i + 1);
      std::memcpy(item.data() + keyLength, &record, 4);
      out.push_back(item);
    }
    return out;
  }

  std::size_t filesInFolder() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
  }
};

TEST_F(ExternalSortTest, ReturnsAStableSortWhateverTheArenaAndRuns) {
  struct Case {
    const char* what;
    std::size_t arena;
    std::uint32_t expected;
    std::size_t count;
    std::uint16_t keyLength;
    int distinct;
    bool runs;
  };
  // `expected` is the count announced to begin, `count` the number of items then added. The last
  // row announces 90000 and adds 30000, so a plan larger than its input must work too.
  const Case cases[] = {
      {"empty", build::kClassicSortArena, 0, 0, 10, 1, false},
      {"in memory", build::kDefaultSortArena, 50000, 50000, 10, 1000, false},
      {"a few runs", build::kClassicSortArena, 20000, 20000, 10, 300, true},
      {"runs reading through slices of the arena", build::kClassicSortArena, 200000, 200000, 20, 5000, true},
      {"many small runs, merge blocks of their own", build::kClassicSortArena, 60000, 60000, 100, 50, true},
      {"fewer items than expected", build::kClassicSortArena, 90000, 30000, 10, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build::setSortArenaSize(c.arena);
    std::vector<std::vector<std::uint8_t>> input = items(c.count, c.keyLength, c.distinct, 7);
    build::ExternalSort sort;
    std::uint16_t plan = sort.begin(c.expected, c.keyLength, 4, {}, dir_);
    ASSERT_NE(plan, build::kSortNoPlan);
    EXPECT_EQ(plan != build::kSortInMemory, c.runs);
    for (const auto& item : input) ASSERT_EQ(sort.add(item.data(), item.data() + c.keyLength), 0);
    std::vector<std::vector<std::uint8_t>> expected = input;
    // Only the key bytes are compared, so items with equal keys stay in input order, that is, by
    // rising record number.
    std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
      return std::memcmp(a.data(), b.data(), c.keyLength) < 0;
    });
    std::size_t n = 0;
    for (;;) {
      const std::uint8_t* item = nullptr;
      ASSERT_EQ(sort.next(item), 0);
      if (item == nullptr) break;
      // Checked before `expected[n]` is read, so a sort that returns too many items fails here
      // instead of indexing past the end.
      ASSERT_LT(n, expected.size());
      ASSERT_TRUE(std::equal(expected[n].begin(), expected[n].end(), item)) << "item " << n;
      ++n;
    }
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(sort.usedFile(), c.runs);
    // The sort object still exists at this point, so the file must go once the last item has been
    // read, not only on destruction.
    EXPECT_EQ(filesInFolder(), 0u) << "the temporary file is gone";
    EXPECT_TRUE(takeErrorCodes().empty());
  }
}

// Each failure: one report, nothing left behind.
TEST_F(ExternalSortTest, FailuresAreReportedOnceAndCleanUp) {
  // 20000 items of 14 bytes take 280000 bytes, more than this arena holds, so a sort planned for
  // them has to go through runs.
  build::setSortArenaSize(build::kClassicSortArena);
  std::vector<std::vector<std::uint8_t>> input = items(20000, 10, 100, 3);
  auto addAll = [&](build::ExternalSort& sort) {
    for (const auto& item : input) {
      if (sort.add(item.data(), item.data() + 10) != 0) return false;
    }
    return true;
  };
  auto drain = [&](build::ExternalSort& sort) {
    for (;;) {
      const std::uint8_t* item = nullptr;
      if (sort.next(item) != 0) return false;
      if (item == nullptr) return true;
    }
  };
  {
    SCOPED_TRACE("more items than the plan has runs for");
    // Declared before the sort, the scope outlives it, and the codes are taken only after both
    // have ended.
    ReportScope method;
    build::ExternalSort sort;
    ASSERT_EQ(sort.begin(1000, 10, 4, {}, dir_), build::kSortInMemory);
    EXPECT_FALSE(addAll(sort));
  }
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kOrderSortMemory});
  EXPECT_EQ(filesInFolder(), 0u);
  {
    SCOPED_TRACE("no folder for the temporary file");
    ReportScope method;
    build::ExternalSort sort;
    // The missing folder does not stop the planning; the failure comes while items are added.
    ASSERT_NE(sort.begin(20000, 10, 4, {}, dir_ + "missing/"), build::kSortNoPlan);
    EXPECT_FALSE(addAll(sort));
  }
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileCreate});
  {
    SCOPED_TRACE("a run that cannot be read back");
    installFaultIo();
    ReportScope method;
    build::ExternalSort sort;
    ASSERT_NE(sort.begin(20000, 10, 4, {}, dir_), build::kSortNoPlan);
    ASSERT_TRUE(addAll(sort));
    // Set only after all items are in, so that the fault hits the reading back and not the adding.
    setFaultPlan({.failRead = 1});
    EXPECT_FALSE(drain(sort));
  }
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileRead});
  EXPECT_EQ(filesInFolder(), 0u);
  {
    SCOPED_TRACE("no plan fits");
    build::ExternalSort sort;
    EXPECT_EQ(sort.begin(100000000, 200, 4, {}, dir_), build::kSortNoPlan);
  }
  EXPECT_TRUE(takeErrorCodes().empty());
}

// The plan is the smallest run count from 2 upwards whose buffer fits.
TEST_F(ExternalSortTest, PlansTheFewestRunsThatFit) {
  build::setSortArenaSize(build::kClassicSortArena);
  build::ExternalSort sort;
  // 14-byte items: 4607 and a spare slot fit 64512 bytes.
  EXPECT_EQ(sort.begin(4607, 10, 4, {}, dir_), build::kSortInMemory);
  // 64512 / 14 gives 4608 slots, one of them spare. So 4608 items need two runs, 2 * 4607 = 9214
  // still fit two, and one more item needs a third.
  EXPECT_EQ(sort.begin(4608, 10, 4, {}, dir_), 2);
  EXPECT_EQ(sort.begin(9214, 10, 4, {}, dir_), 2);
  EXPECT_EQ(sort.begin(9215, 10, 4, {}, dir_), 3);
  sort.end();
}

}  // namespace
}  // namespace qf::test
