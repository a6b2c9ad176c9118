// Searching and stepping through an order's tree: the descent modes with
// the leaf-scan results key insertion relies on, skipping across leaves,
// seeks in both directions, and damaged trees that end with a report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/errors.h"
#include "index/index_format.h"
#include "index/index_pages.h"
#include "index/stored_keys.h"
#include "index/order_list.h"
#include "index/order_search.h"
#include "index/order_tree.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

constexpr int kRecords = 9000;  // enough leaves for two interior levels

// Record r holds "K" and four digits of (r - 1) / 3: every key three times.
std::string nameOf(int record) {
  char text[16];
  std::snprintf(text, sizeof text, "K%04d", (record - 1) / 3);
  return text;
}

std::string padded(const std::string& text) { return text + std::string(10 - text.size(), ' '); }

class OrderSearchTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    DbfBuilder table;
    table.field("NAME", 'C', 10);
    for (int r = 1; r <= kRecords; ++r) table.record({nameOf(r)});
    table.write(path("T.DBF"));
    wa_ = openTable("T.DBF");
    ASSERT_NE(wa_, nullptr);
    ASSERT_EQ(orders_.create(wa_, {.key = "NAME", .tag = "UP"}), 1);
    ASSERT_EQ(orders_.create(wa_, {.key = "NAME", .tag = "DOWN", .descending = true}), 1);
    order_ = index::orderNumbered(wa_, 1);
    down_ = index::orderNumbered(wa_, 2);
    ASSERT_NE(order_, nullptr);
    ASSERT_NE(down_, nullptr);
    ASSERT_GE(treeDepth(wa_, 1), 3);
    ASSERT_TRUE(storedKeys(wa_, 1, stored_));
    ASSERT_EQ(stored_.size(), static_cast<std::size_t>(kRecords));
    call_.wa = wa_;
    call_.area = wa_->dbfArea;
    call_.task = &task().context();
    takeErrorCodes();
  }
  void TearDown() override {
    closeTable(wa_);
    DriverTest::TearDown();
  }

  std::uint32_t descend(const std::string& text, int mode, std::uint32_t record = 0, OrderTag* order = nullptr) {
    order = order != nullptr ? order : order_;
    std::string key = padded(text);
    return index::descendToKey(call_, *order, reinterpret_cast<const std::uint8_t*>(key.data()),
                               static_cast<std::uint16_t>(text.size() < 10 && mode != index::kSearchInsertion
                                                              ? text.size()
                                                              : 10),
                               mode, order->rootPage, record);
  }
  std::string currentKey(const OrderTag& order) const {
    return std::string(reinterpret_cast<const char*>(order.currentKey), order.keyLength);
  }
  // The leaf the order stands in, decoded.
  index::DecodedLeaf currentLeaf(OrderTag& order) {
    index::DecodedLeaf leaf;
    PageBuffer* buffer = index::getPage(*order.file, order.positions[order.depth].page, false, &order);
    EXPECT_NE(buffer, nullptr);
    if (buffer != nullptr) {
      EXPECT_TRUE(index::decodeLeaf(buffer->image, order.keyLength, order.pad, leaf));
    }
    return leaf;
  }
  // A cached page of the order changed in memory only; the test's end drops
  // it unwritten.
  std::uint8_t* cachedPage(OrderTag& order, std::uint32_t position) {
    PageBuffer* buffer = index::getPage(*order.file, position, false, &order);
    EXPECT_NE(buffer, nullptr);
    return buffer->image;
  }
  void forgetChanges(OrderTag& order) {
    // Discarding changed pages says so; these were never meant to be kept.
    index::discardPages(*order.file);
    takeErrorCodes();
  }
  // The leftmost path from the root.
  std::vector<std::uint32_t> leftmostPath(OrderTag& order) {
    std::vector<std::uint32_t> path{order.rootPage};
    for (;;) {
      std::uint8_t* page = cachedPage(order, path.back());
      if (index::PageHeader::decode(page).leaf()) return path;
      index::InteriorEntry entry;
      EXPECT_TRUE(index::decodeInteriorEntry(page, order.keyLength, 0, entry));
      path.push_back(entry.child);
    }
  }

  OrderCalls orders_{m()};
  WORKAREA* wa_ = nullptr;
  OrderTag* order_ = nullptr;
  OrderTag* down_ = nullptr;
  MethodCall call_;
  std::vector<StoredKey> stored_;
};

TEST_F(OrderSearchTest, ExactSearchFindsTheFirstOfEqualKeysAndFindKeyRecordEachEntry) {
  for (int r : {1, 2, 3, 4, 700, 1501, 1502, 1503, 2998, 2999, 3000}) {
    std::string key = padded(nameOf(r));
    EXPECT_EQ(descend(nameOf(r), index::kSearchExact), static_cast<std::uint32_t>((r - 1) / 3 * 3 + 1)) << r;
    EXPECT_EQ(currentKey(*order_), key);
    EXPECT_EQ(index::findKeyRecord(call_, *order_, reinterpret_cast<const std::uint8_t*>(key.data()), r),
              static_cast<std::uint32_t>(r));
    EXPECT_EQ(+order_->currentRecord, static_cast<std::uint32_t>(r));
    EXPECT_EQ(currentKey(*order_), key);
    // The stack names the leaf entry of the key, counted from 1.
    index::DecodedLeaf leaf = currentLeaf(*order_);
    const PositionLevel& at = order_->positions[order_->depth];
    ASSERT_GE(+at.entry, 1);
    ASSERT_LE(+at.entry, +at.keyCount);
    EXPECT_EQ(leaf.records[at.entry - 1], static_cast<std::uint32_t>(r));
    EXPECT_EQ(+at.keyCount, static_cast<int>(leaf.records.size()));
  }
  // A pair the tree does not hold: the search stops at the next greater key.
  std::string key = padded(nameOf(10));
  EXPECT_EQ(index::findKeyRecord(call_, *order_, reinterpret_cast<const std::uint8_t*>(key.data()), 99), 0u);
  EXPECT_EQ(+call_.task->lastLeafRecord, 13);
  EXPECT_TRUE(takeErrorCodes().empty());
}

TEST_F(OrderSearchTest, ModesBetweenKeysAndPastTheEnd) {
  struct Case {
    const char* key;
    int mode;
    std::uint32_t result;
    std::uint32_t current;
  };
  const Case cases[] = {
      {"K0005A", index::kSearchSoft, 0, 19},        // on the following key
      {"K0005A", index::kSearchExact, 0, 0},        // not found
      {"K0005A", index::kSearchInsertion, 19, 19},  // goes before the following key
      {"K00", index::kSearchSoft, 1, 1},            // a partial key matches
      {"A", index::kSearchSoft, 0, 1},              // before every key
      {"Z", index::kSearchSoft, 0, 0},              // after every key
      {"Z", index::kSearchProbe, kRecords, 0},          // the probe answers the last key's record
      {"Z", index::kSearchExact, 0, 0},
      {"", index::kSearchFirst, 1, 1},
      {"", index::kSearchLast, kRecords, kRecords},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(descend(c.key, c.mode), c.result) << c.key << " mode " << c.mode;
    EXPECT_EQ(+order_->currentRecord, c.current) << c.key << " mode " << c.mode;
    EXPECT_GE(+order_->depth, 2);
  }
  // Not found leaves the stop key's record for the caller.
  descend("K0005A", index::kSearchExact);
  EXPECT_EQ(+call_.task->lastLeafRecord, 19);
  // Past the end the leaf index is after the last key.
  descend("Z", index::kSearchSoft);
  EXPECT_EQ(+order_->positions[order_->depth].entry, +order_->positions[order_->depth].keyCount + 1);
  EXPECT_EQ(+call_.task->lastLeafRecord, 0);
}

TEST_F(OrderSearchTest, InsertionSearchLeavesTheLeafScanResults) {
  // Between keys: the bytes shared with the key before, and the stop key's
  // stored and trailing counts as the leaf holds them.
  for (int r : {4, 301, 1600, 2998}) {
    std::string text = nameOf(r).substr(0, 4) + "X";  // above every key of its ten
    std::uint32_t found = descend(text, index::kSearchInsertion, 1);
    index::DecodedLeaf leaf = currentLeaf(*order_);
    int entry = order_->positions[order_->depth].entry;
    std::string key = padded(text);
    if (found == 0) {
      // The last key of the order: the stop position is after it.
      EXPECT_EQ(entry, static_cast<int>(leaf.records.size()) + 1);
      continue;
    }
    ASSERT_GE(entry, 1);
    const std::uint8_t* stop = leaf.key(entry - 1, 10);
    EXPECT_GT(std::memcmp(stop, key.data(), 10), 0);
    index::KeyCompression stopStored =
        index::compressKey(entry > 1 ? leaf.key(entry - 2, 10) : nullptr, stop, 10, ' ');
    EXPECT_EQ(+call_.task->leafSearch[1], stopStored.stored) << text;
    EXPECT_EQ(+call_.task->leafSearch[2], stopStored.trailing) << text;
    std::uint16_t shared = 0;
    if (entry > 1) {
      while (shared < 10 && leaf.key(entry - 2, 10)[shared] == static_cast<std::uint8_t>(key[shared])) ++shared;
    }
    EXPECT_EQ(+call_.task->leafSearch[0], shared) << text;
    EXPECT_EQ(static_cast<std::int32_t>(found), +call_.task->lastLeafRecord);
  }
  // Equal keys: after those of lower records, across leaves if need be; the
  // results say "all bytes shared".
  for (int r : {1, 2, 3, 2998, 3000}) {
    std::uint32_t group = (r - 1) / 3 * 3 + 1;
    std::uint32_t found = descend(nameOf(r), index::kSearchInsertion, group + 1);
    EXPECT_EQ(found, group + 1) << r;
    EXPECT_EQ(+call_.task->leafSearch[0], 10);
    EXPECT_EQ(+call_.task->leafSearch[1], 0);
  }
  // Above every equal key of the last group: after the last key.
  EXPECT_EQ(descend(nameOf(kRecords), index::kSearchInsertion, kRecords + 100), 0u);
  EXPECT_EQ(+order_->positions[order_->depth].entry, +order_->positions[order_->depth].keyCount + 1);
  EXPECT_TRUE(takeErrorCodes().empty());
}

TEST_F(OrderSearchTest, SkipsAcrossLeavesBothWaysAndOffBothEnds) {
  ASSERT_TRUE(index::goFirstKey(call_, *order_));
  std::vector<std::uint32_t> forward{+order_->currentRecord};
  std::uint32_t firstLeaf = order_->positions[order_->depth].page;
  while (index::skipKeys(call_, *order_, 1, true) != 0) {
    forward.push_back(+order_->currentRecord);
    ASSERT_EQ(currentKey(*order_), stored_[forward.size() - 1].key) << forward.size();
  }
  EXPECT_EQ(+order_->depth, -1);
  EXPECT_EQ(+order_->currentRecord, 0u);
  ASSERT_EQ(forward.size(), stored_.size());
  for (std::size_t i = 0; i < stored_.size(); ++i) ASSERT_EQ(forward[i], stored_[i].record);

  ASSERT_TRUE(index::goLastKey(call_, *order_));
  std::size_t at = stored_.size() - 1;
  EXPECT_NE(+order_->positions[order_->depth].page, firstLeaf);
  while (index::skipKeys(call_, *order_, -1, true) != 0) {
    --at;
    ASSERT_EQ(+order_->currentRecord, stored_[at].record);
    ASSERT_EQ(currentKey(*order_), stored_[at].key);
  }
  EXPECT_EQ(at, 0u);
  EXPECT_EQ(+order_->depth, -1);

  // Long skips land where counting says, the parents kept along: a fresh
  // skip from the new place agrees.
  ASSERT_TRUE(index::goFirstKey(call_, *order_));
  std::size_t index = 0;
  for (int n : {137, 500, -321, 1000, -1316, 8999, -8999}) {
    index = static_cast<std::size_t>(static_cast<std::int64_t>(index) + n);
    ASSERT_EQ(index::skipKeys(call_, *order_, n, true), stored_[index].record) << n;
    ASSERT_EQ(currentKey(*order_), stored_[index].key);
    // The interior levels still lead to the leaf the order stands in.
    for (int level = 0; level < order_->depth; ++level) {
      index::InteriorEntry entry;
      ASSERT_TRUE(index::decodeInteriorEntry(cachedPage(*order_, order_->positions[level].page), 10,
                                             order_->positions[level].entry, entry));
      EXPECT_EQ(entry.child, +order_->positions[level + 1].page) << n << " level " << level;
    }
  }
  EXPECT_EQ(index::skipKeys(call_, *order_, -1, true), 0u);
  ASSERT_TRUE(index::goFirstKey(call_, *order_));
  EXPECT_EQ(index::skipKeys(call_, *order_, kRecords, true), 0u);
  EXPECT_TRUE(takeErrorCodes().empty());
}

TEST_F(OrderSearchTest, SeekInBothDirections) {
  struct Case {
    const char* key;
    bool soft;
    index::SeekResult up;
    std::uint32_t upRecord;
    index::SeekResult down;
    std::uint32_t downRecord;
  };
  const Case cases[] = {
      {"K0005", false, index::SeekResult::Found, 16, index::SeekResult::Found, 18},
      {"K000", false, index::SeekResult::Found, 1, index::SeekResult::Found, 30},
      {"K0005A", false, index::SeekResult::NotFound, 0, index::SeekResult::NotFound, 0},
      {"K0005A", true, index::SeekResult::Following, 19, index::SeekResult::Following, 18},
      {"Z", true, index::SeekResult::NotFound, 0, index::SeekResult::Following, kRecords},
      {"A", true, index::SeekResult::Following, 1, index::SeekResult::NotFound, 0},
  };
  for (const Case& c : cases) {
    std::string key = padded(c.key);
    auto* bytes = reinterpret_cast<std::uint8_t*>(key.data());
    auto length = static_cast<std::uint16_t>(std::strlen(c.key));
    EXPECT_EQ(index::seekKey(call_, *order_, bytes, length, c.soft), c.up) << c.key;
    EXPECT_EQ(+order_->currentRecord, c.upRecord) << c.key;
    EXPECT_EQ(index::seekKey(call_, *down_, bytes, length, c.soft), c.down) << c.key;
    EXPECT_EQ(+down_->currentRecord, c.downRecord) << c.key;
    EXPECT_EQ(key, padded(c.key));  // restored after the descending seek
  }
  EXPECT_TRUE(takeErrorCodes().empty());
}

// Damage of each kind ends the search with 800 and nothing found.
TEST_F(OrderSearchTest, DamagedTreesEndWithAReport) {
  std::vector<std::uint32_t> path = leftmostPath(*order_);
  ASSERT_GE(path.size(), 3u);
  std::uint32_t firstLeaf = path.back();
  struct Damage {
    const char* what;
    std::function<void(std::uint8_t* root, std::uint8_t* inner, std::uint8_t* leaf)> apply;
    bool skipFromFirst;  // the damage shows only when stepping
  };
  std::uint32_t end = order_->file->endOfFile;
  const std::vector<Damage> damages = {
      {"child outside the file",
       [&](std::uint8_t* root, std::uint8_t*, std::uint8_t*) { index::writeU32BE(root + 12 + 10 + 4, end + 512); },
       false},
      {"interior loop back to the root",
       [&](std::uint8_t*, std::uint8_t* inner, std::uint8_t*) {
         index::writeU32BE(inner + 12 + 10 + 4, order_->rootPage);
       },
       false},
      {"key count past the page",
       [&](std::uint8_t*, std::uint8_t*, std::uint8_t* leaf) { index::writeU16(leaf + 2, 400); }, false},
      {"sibling loop",
       [&](std::uint8_t*, std::uint8_t*, std::uint8_t* leaf) { index::writeU32(leaf + 8, firstLeaf); }, true},
      {"interior page as leaf sibling",
       [&](std::uint8_t*, std::uint8_t* inner, std::uint8_t* leaf) {
         (void)inner;
         index::writeU32(leaf + 8, path[1]);
       },
       true},
  };
  for (const Damage& d : damages) {
    d.apply(cachedPage(*order_, path[0]), cachedPage(*order_, path[1]), cachedPage(*order_, firstLeaf));
    {
      ReportScope scope;
      if (d.skipFromFirst) {
        ASSERT_TRUE(index::goFirstKey(call_, *order_)) << d.what;
        EXPECT_EQ(index::skipKeys(call_, *order_, kRecords, true), 0u) << d.what;
      } else {
        EXPECT_EQ(descend("K0000", index::kSearchExact), 0u) << d.what;
        EXPECT_FALSE(index::goFirstKey(call_, *order_)) << d.what;
      }
      EXPECT_TRUE(scope.failedHere()) << d.what;
      EXPECT_EQ(+order_->depth, -1) << d.what;
    }
    std::vector<std::uint16_t> codes = takeErrorCodes();
    ASSERT_FALSE(codes.empty()) << d.what;
    EXPECT_EQ(codes.front(), kIndexFormat) << d.what;
    forgetChanges(*order_);
    // Read again from the file, the tree is whole.
    EXPECT_EQ(descend("K0000", index::kSearchExact), 1u) << d.what;
  }
}

// A step within a leaf goes from the key the order stands on; a leaf that
// changed under the order is read from its start instead, and one damaged
// since the order reached it still ends with 800.
TEST_F(OrderSearchTest, StepsWithinALeafFollowItsChanges) {
  ASSERT_TRUE(index::goFirstKey(call_, *order_));
  ASSERT_EQ(index::skipKeys(call_, *order_, 1, true), stored_[1].record);
  std::uint32_t leafPosition = order_->positions[order_->depth].page;
  index::DecodedLeaf leaf = currentLeaf(*order_);
  ASSERT_GT(leaf.records.size(), 4u);

  // The first key goes: the order's entry 2 now holds the third key.
  std::uint8_t* page = cachedPage(*order_, leafPosition);
  index::LeafBuilder builder(page, 10, order_->pad, leaf.layout);
  for (std::size_t i = 1; i < leaf.records.size(); ++i) ASSERT_TRUE(builder.add(leaf.key(i, 10), leaf.records[i]));
  builder.finish(leaf.header.attributes, leaf.header.left, leaf.header.right);
  EXPECT_EQ(index::skipKeys(call_, *order_, 1, true), stored_[3].record);
  EXPECT_EQ(currentKey(*order_), stored_[3].key);
  EXPECT_TRUE(takeErrorCodes().empty());

  // The next entry's counts now run past the key length.
  index::LeafLayout layout;
  ASSERT_TRUE(index::LeafLayout::decode(page, layout));
  std::uint8_t* entry = page + index::kLeafHeaderSize + std::size_t{3} * layout.entryBytes;
  index::LeafEntry damagedEntry = index::decodeLeafEntry(entry, layout);
  damagedEntry.duplicate = layout.duplicateMask();
  damagedEntry.trailing = layout.trailingMask();
  index::encodeLeafEntry(entry, layout, damagedEntry);
  {
    ReportScope scope;
    EXPECT_EQ(index::skipKeys(call_, *order_, 1, true), 0u);
    EXPECT_TRUE(scope.failedHere());
  }
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kIndexFormat});
  EXPECT_EQ(+order_->depth, -1);
  forgetChanges(*order_);
  EXPECT_EQ(descend("K0000", index::kSearchExact), 1u);
}

}  // namespace
}  // namespace qf::test
