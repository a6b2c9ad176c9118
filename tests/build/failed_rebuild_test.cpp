// A rebuild whose writes fail part-way, or whose disk fills, reports the
// failure and leaves the index as it was: every tag still opens, walks the
// keys it walked before and passes the integrity check, in the area that
// failed and after the table is opened again; and no work file is left.
// A rebuild that succeeds makes stale keys new, also in a file whose file
// object another area of the process shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "build/failing_writes_fixture.h"
#include "index/stored_keys.h"
#include "res/messages.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

void writeTable(const std::string& file, int records, unsigned seed) {
  DbfBuilder builder;
  builder.field("NAME", 'C', 10).field("N", 'N', 8);
  for (int i = 1; i <= records; ++i) {
    seed = seed * 1103515245u + 12345u;
    unsigned value = (seed >> 8) % 100000;
    builder.record({"n" + std::to_string(value % 9973), std::to_string(value)});
  }
  builder.write(file);
}

struct Layout {
  const char* what;
  bool shared;
  bool secondArea;  // the table open in a second area too (one file object for both)
  std::vector<OrderRequest> orders;
  std::vector<std::string> indexFiles;
};

std::vector<Layout> layouts() {
  const std::vector<OrderRequest> tags = {{.key = "NAME", .tag = "NAME"},
                                          {.key = "N", .tag = "N", .unique = true},
                                          {.key = "STR(N) + NAME", .tag = "BOTH", .forText = "N > 20000"}};
  return {
      {"compound file, exclusive", false, false, tags, {"T.CDX"}},
      {"compound file, exclusive, open in two areas", false, true, tags, {"T.CDX"}},
      {"single-order file, exclusive", false, false, {{.key = "NAME", .bag = "ONE"}}, {"ONE.IDX"}},
      {"single-order file, shared", true, false, {{.key = "NAME", .bag = "ONE"}}, {"ONE.IDX"}},
  };
}

class FailedRebuildTest : public FailingWritesTest {
 protected:
  // Makes the table and its orders afresh; the areas have them open.
  WORKAREA* makeOrders(const Layout& layout, std::vector<WORKAREA*>& areas) {
    writeTable(path("T.DBF"), 3000, 77);
    return buildOrders(layout, areas);
  }

  // The orders built anew over the table as it is.
  WORKAREA* buildOrders(const Layout& layout, std::vector<WORKAREA*>& areas) {
    for (const char* name : {"T.CDX", "ONE.IDX"}) std::filesystem::remove(path(name));
    WORKAREA* wa = openTable("T.DBF");
    if (wa == nullptr) return nullptr;
    for (const OrderRequest& request : layout.orders) {
      if (orders.create(wa, request) != 1) return nullptr;
    }
    if (!closeTable(wa)) return nullptr;
    return openAreas(layout, areas);
  }

  WORKAREA* openAreas(const Layout& layout, std::vector<WORKAREA*>& areas) {
    areas.clear();
    for (int n = 0; n < (layout.secondArea ? 2 : 1); ++n) {
      WORKAREA* wa = openTable("T.DBF", n == 0 ? nullptr : "OTHER", layout.shared);
      if (wa == nullptr) return nullptr;
      if (layout.orders[0].tag.empty() && orders.add(wa, layout.indexFiles[0]) != 1) return nullptr;
      areas.push_back(wa);
    }
    return areas.back();
  }

  // Every order's keys, each walked after a move to its top (in shared use
  // the move locks the file and drops what another process changed).
  std::vector<std::vector<std::uint32_t>> walk(WORKAREA* wa) {
    std::vector<std::vector<std::uint32_t>> walked;
    for (std::uint16_t n = 1; n <= wa->orderCount; ++n) {
      EXPECT_EQ(orders.focus(wa, n), 1);
      EXPECT_EQ(m().dbfGoTop(wa), 1) << ::testing::PrintToString(errorCodes());
      walked.push_back(storedRecords(wa, n));
    }
    return walked;
  }

  void expectWhole(WORKAREA* wa, const Layout& layout, const std::vector<std::vector<std::uint32_t>>& keys) {
    EXPECT_EQ(+wa->orderCount, layout.orders.size());
    EXPECT_EQ(walk(wa), keys);
    expectClean(wa, layout.indexFiles);
  }

  std::set<std::string> filesInFolder() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return names;
  }

  // Every area closed and opened again: each finds the keys on disk.
  void reopen(const Layout& layout, std::vector<WORKAREA*>& areas, const std::vector<std::vector<std::uint32_t>>& keys) {
    closeAll(areas);
    ASSERT_NE(openAreas(layout, areas), nullptr);
    for (std::size_t n = 0; n < areas.size(); ++n) {
      SCOPED_TRACE("area " + std::to_string(n + 1) + " opened again");
      expectWhole(areas[n], layout, keys);
      EXPECT_TRUE(takeErrorCodes().empty());
    }
  }

  void closeAll(std::vector<WORKAREA*>& areas) {
    for (WORKAREA* wa : areas) EXPECT_TRUE(closeTable(wa));
    areas.clear();
  }
};

TEST_F(FailedRebuildTest, WritesThatFailPartWayLeaveEveryTagWhole) {
  for (const Layout& layout : layouts()) {
    SCOPED_TRACE(layout.what);
    std::vector<WORKAREA*> areas;
    WORKAREA* wa = makeOrders(layout, areas);
    ASSERT_NE(wa, nullptr);
    const std::vector<std::vector<std::uint32_t>> keys = walk(wa);
    const std::set<std::string> files = filesInFolder();
    // How many writes a whole rebuild makes, and how large the file is.
    setFaultPlan({});
    ASSERT_EQ(orders.rebuild(wa), 1);
    const int writes = writesSeen();
    ASSERT_GE(writes, 2);
    expectWhole(wa, layout, keys);
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path(layout.indexFiles[0])));

    struct Fault {
      std::string what;
      FaultPlan plan;
    };
    std::vector<Fault> faults;
    std::set<int> points;
    for (int at : {1, 2, writes / 4, writes / 2, writes * 3 / 4, writes - 2, writes - 1}) points.insert(std::max(at, 1));
    for (int at : points) {
      faults.push_back({"every write from write " + std::to_string(at), {.failWrite = at, .keepFailing = true}});
      faults.push_back({"write " + std::to_string(at) + " alone", {.failWrite = at}});
    }
    faults.push_back({"a disk full at half the file", {.spaceLimit = size / 2}});
    faults.push_back({"a disk full at the file's end", {.spaceLimit = size}});
    for (const Fault& fault : faults) {
      SCOPED_TRACE(fault.what);
      setFaultPlan(fault.plan);
      const std::uint16_t rebuilt = orders.rebuild(wa);
      const int failed = failedWrites();
      clearFaults();
      std::vector<std::uint16_t> codes = takeErrorCodes();
      if (fault.plan.keepFailing) {
        EXPECT_EQ(rebuilt, 0) << "every write from the middle on failed";
      }
      if (rebuilt == 0) {
        EXPECT_EQ(codes, std::vector<std::uint16_t>{kFileWrite});
      } else {
        EXPECT_EQ(failed, 0) << "a write failed and the rebuild said it was done";
      }
      expectWhole(wa, layout, keys);
      EXPECT_TRUE(takeErrorCodes().empty());
      EXPECT_EQ(filesInFolder(), files);
      reopen(layout, areas, keys);
      wa = areas.back();
    }
    closeAll(areas);
  }
}

TEST_F(FailedRebuildTest, ARebuildMakesStaleKeysNewInEveryAreaThatHasTheFile) {
  for (const Layout& layout : layouts()) {
    SCOPED_TRACE(layout.what);
    std::vector<WORKAREA*> areas;
    ASSERT_NE(makeOrders(layout, areas), nullptr);
    closeAll(areas);
    // The records change while the index is closed; what a fresh build of
    // the new records walks is what the rebuild must give.
    std::filesystem::copy_file(path(layout.indexFiles[0]), path("STALE.BAK"));
    writeTable(path("T.DBF"), 4000, 991);
    ASSERT_NE(buildOrders(layout, areas), nullptr);
    const std::vector<std::vector<std::uint32_t>> fresh = walk(areas.back());
    closeAll(areas);
    std::filesystem::remove(path(layout.indexFiles[0]));
    std::filesystem::rename(path("STALE.BAK"), path(layout.indexFiles[0]));
    WORKAREA* wa = openAreas(layout, areas);
    ASSERT_NE(wa, nullptr);
    ASSERT_NE(walk(wa), fresh) << "the index should be stale";
    if (layout.secondArea) {
      ASSERT_EQ(walk(areas[0]).size(), fresh.size());  // the first area has read its pages
    }
    ASSERT_EQ(orders.rebuild(wa), 1);
    expectWhole(wa, layout, fresh);
    EXPECT_TRUE(takeErrorCodes().empty());
    reopen(layout, areas, fresh);
    closeAll(areas);
  }
}

}  // namespace
}  // namespace qf::test
