// Long keys, whose interior pages hold only two or three entries: appended
// in ascending order, in descending order and at random, the tree stays
// logarithmically deep and passes the checker; and a tree already as tall as
// the position stack refuses the key that would need one more level before
// changing anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "index/index_format.h"
#include "index/index_pages.h"
#include "index/key_edits.h"
#include "index/order_list.h"
#include "index/stored_keys.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

using index::InsertResult;
using index::kIndexPageSize;
using index::kNoPage;

enum class Sequence { Ascending, Descending, Random };
enum class Content { Number, EveryByte };

const char* nameOf(Sequence s) {
  return s == Sequence::Ascending ? "ascending" : s == Sequence::Descending ? "descending" : "random";
}

// Record r's key: its number right-aligned in ten places as STR() gives it,
// then blanks (which the leaves do not store) or bytes that differ from
// the next key's, so that a leaf holds one to three keys.
std::string keyOf(std::uint32_t r, std::uint16_t keyLength, Content content) {
  char number[16];
  std::snprintf(number, sizeof number, "%10u", r);
  std::string key(number);
  for (std::size_t i = key.size(); i < keyLength; ++i) {
    key += content == Content::Number ? ' ' : static_cast<char>('a' + (r * 7 + i) % 26);
  }
  return key;
}

class LongKeysTest : public DriverTest {
 protected:
  void TearDown() override {
    if (wa_ != nullptr) closeTable(wa_);
    DriverTest::TearDown();
  }

  // T.DBF of `records` records with one field K, and an empty order on K
  // in K.CDX, made beside an empty copy of the table so that the build
  // does not fill it.
  void makeEmptyOrder(std::uint16_t keyLength, std::uint32_t records) {
    if (wa_ != nullptr) closeTable(wa_);
    wa_ = nullptr;
    std::filesystem::remove(path("K.CDX"));
    DbfBuilder().field("K", 'C', keyLength).write(path("E.DBF"));
    WORKAREA* empty = openTable("E.DBF");
    ASSERT_NE(empty, nullptr);
    ASSERT_EQ(orders_.create(empty, {.key = "K", .tag = "K", .bag = path("K.CDX")}), 1);
    ASSERT_TRUE(closeTable(empty));
    DbfBuilder table;
    table.field("K", 'C', keyLength);
    for (std::uint32_t r = 1; r <= records; ++r) table.record({""});
    table.write(path("T.DBF"));
    wa_ = openTable("T.DBF");
    ASSERT_NE(wa_, nullptr);
    ASSERT_EQ(orders_.add(wa_, path("K.CDX")), 1);
    order_ = index::orderNumbered(wa_, 1);
    ASSERT_NE(order_, nullptr);
    ASSERT_EQ(order_->keyLength, keyLength);
  }

  InsertResult insert(const std::string& key, std::uint32_t record) {
    MethodCall call{wa_, wa_->dbfArea, &task().context()};
    return index::insertKey(call, *order_, reinterpret_cast<const std::uint8_t*>(key.data()), record, true);
  }

  // The tree as written to the file.
  int depth() {
    EXPECT_TRUE(index::writeBackPages(*order_->file));
    return treeDepth(wa_, 1);
  }
  std::vector<std::string> problems() {
    EXPECT_TRUE(index::writeBackPages(*order_->file));
    return indexProblems(wa_, path("K.CDX"));
  }
  std::vector<std::uint8_t> fileBytes() {
    EXPECT_TRUE(index::writeBackPages(*order_->file));
    flushIndexFiles(wa_);
    return indexFileBytes(wa_, path("K.CDX"));
  }

  OrderCalls orders_{m()};
  WORKAREA* wa_ = nullptr;
  OrderTag* order_ = nullptr;
};

struct DepthCase {
  std::uint16_t keyLength;
  Content content;
  Sequence sequence;
};

// n keys appended in order make a tree no deeper than a binary tree over
// them, plus a level for the leaves and one for a page the last split left
// part full. At random, where two entries fill a page, a page of one entry
// never lies beside another, so a level has at least three entries to two
// pages: no deeper than a tree of fan-out 1.5.
TEST_F(LongKeysTest, LongKeysInAnyOrderKeepTheTreeLogarithmicAndSound) {
  constexpr std::uint32_t kKeys = 4000;
  const int inOrder = static_cast<int>(std::ceil(std::log2(kKeys))) + 2;
  const int atRandom = static_cast<int>(std::ceil(std::log(kKeys) / std::log(1.5))) + 2;
  std::vector<DepthCase> cases;
  for (std::uint16_t length : {118, 120, 159, 200, 240}) {
    for (Content content : {Content::Number, Content::EveryByte}) {
      for (Sequence sequence : {Sequence::Ascending, Sequence::Descending, Sequence::Random}) {
        cases.push_back({length, content, sequence});
      }
    }
  }
  unsigned seed = std::random_device{}();
  for (const DepthCase& c : cases) {
    std::string name = std::to_string(c.keyLength) + "-byte " +
                       (c.content == Content::Number ? "number" : "every-byte") + " keys " + nameOf(c.sequence);
    SCOPED_TRACE(name + ", seed " + std::to_string(seed));
    makeEmptyOrder(c.keyLength, kKeys);
    std::vector<std::uint32_t> records(kKeys);
    for (std::uint32_t i = 0; i < kKeys; ++i) records[i] = i + 1;
    if (c.sequence == Sequence::Descending) std::reverse(records.begin(), records.end());
    if (c.sequence == Sequence::Random) std::shuffle(records.begin(), records.end(), std::mt19937(seed));
    std::size_t inserted = 0;
    for (std::uint32_t r : records) {
      if (insert(keyOf(r, c.keyLength, c.content), r) != InsertResult::Inserted) break;
      ++inserted;
    }
    int levels = depth();
    std::string property = name;
    std::replace(property.begin(), property.end(), ' ', '_');
    RecordProperty(property, std::to_string(levels) + " levels, " + std::to_string(inserted) + " keys");
    EXPECT_EQ(inserted, kKeys) << "depth " << levels;
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
    EXPECT_GE(levels, 2);
    EXPECT_LE(levels, c.sequence == Sequence::Random ? atRandom : inOrder);
    EXPECT_EQ(problems(), std::vector<std::string>{});
    // Every case runs, so that one report shows the depth of each.
    std::vector<StoredKey> stored;
    EXPECT_TRUE(storedKeys(wa_, 1, stored));
    std::vector<std::string> expected;
    std::vector<std::string> found;
    for (std::uint32_t r : records) expected.push_back(keyOf(r, c.keyLength, c.content) + "#" + std::to_string(r));
    expected.resize(inserted);
    std::sort(expected.begin(), expected.end());
    for (const StoredKey& key : stored) found.push_back(key.key + "#" + std::to_string(key.record));
    EXPECT_TRUE(found == expected) << found.size() << " keys stored of " << expected.size();
  }
}

// Ascending appends leave the pages they pass full: each leaf holds as many
// keys as the next would have overflowed, and each interior page but the
// last of its level holds its capacity.
TEST_F(LongKeysTest, AscendingAppendsLeaveFullPagesBehind) {
  for (std::uint16_t length : {120, 200, 240}) {
    SCOPED_TRACE(std::to_string(length) + "-byte keys");
    makeEmptyOrder(length, 3000);
    for (std::uint32_t r = 1; r <= 3000; ++r) ASSERT_EQ(insert(keyOf(r, length, Content::EveryByte), r), InsertResult::Inserted);
    ASSERT_TRUE(index::writeBackPages(*order_->file));
    std::vector<std::uint8_t> bytes = fileBytes();
    auto pageAt = [&](std::uint32_t position) { return bytes.data() + position; };
    const std::size_t capacity = index::interiorCapacity(length);
    // Level by level from the root, along the sibling links.
    std::uint32_t first = order_->rootPage;
    for (int level = 0;; ++level) {
      index::PageHeader header = index::PageHeader::decode(pageAt(first));
      if (header.leaf()) break;
      for (std::uint32_t at = first; at != kNoPage;) {
        index::PageHeader page = index::PageHeader::decode(pageAt(at));
        if (page.right != kNoPage) {
          EXPECT_EQ(page.keyCount, capacity) << "level " << level << " page " << at;
        }
        at = page.right;
      }
      index::InteriorEntry entry;
      ASSERT_TRUE(index::decodeInteriorEntry(pageAt(first), length, 0, entry));
      first = entry.child;
    }
    index::DecodedLeaf leaf;
    ASSERT_TRUE(index::decodeLeaf(pageAt(first), length, ' ', leaf));
    std::size_t perLeaf = leaf.records.size();
    for (std::uint32_t at = first; at != kNoPage;) {
      ASSERT_TRUE(index::decodeLeaf(pageAt(at), length, ' ', leaf));
      if (leaf.header.right != kNoPage) {
        EXPECT_EQ(leaf.records.size(), perLeaf) << "leaf " << at;
      }
      at = leaf.header.right;
    }
    EXPECT_EQ(problems(), std::vector<std::string>{});
  }
}

// ---------------------------------------------------------------- a tree at the stack's height

constexpr std::uint16_t kWideKey = index::kMaxKeyLength;  // two entries an interior page

// Key k of the tall tree: its first byte orders it, and no byte is a blank,
// so a leaf holds one key only.
std::string wideKey(int k) {
  std::string key(kWideKey, static_cast<char>('a' + k % 26));
  key[0] = static_cast<char>('!' + k);
  return key;
}

// A tree of kPositionLevels levels at the order's root: the root and every
// page down its right edge hold two entries, the first leading to a chain
// of one-entry pages down to a one-key leaf. Leaf k (from the left) holds
// wideKey(k) of record k + 1; the last leaf is at the right edge.
std::vector<std::uint8_t> tallTree(std::vector<std::uint8_t> bytes, std::uint32_t root) {
  constexpr int kLevels = kPositionLevels;
  constexpr int kLeafLevel = kLevels - 1;
  std::uint32_t next = static_cast<std::uint32_t>(bytes.size());
  auto take = [&next]() { return std::exchange(next, next + kIndexPageSize); };
  // Page positions: chain[s][j] for the chain below the right-edge page of
  // level s, on level j (s < j); edge[j] the right-edge page of level j.
  std::vector<std::vector<std::uint32_t>> chain(kLevels, std::vector<std::uint32_t>(kLevels, 0));
  std::vector<std::uint32_t> edge(kLevels);
  edge[0] = root;
  for (int j = 1; j < kLevels; ++j) {
    for (int s = 0; s < j; ++s) chain[s][j] = take();
    edge[j] = take();
  }
  bytes.resize(next, 0);
  // Along level j from the left: the chains of s = 0 .. j - 1, then edge[j].
  auto pageOf = [&](int j, int s) { return s < j ? chain[s][j] : edge[j]; };
  auto leftOf = [&](int j, int s) { return s == 0 ? kNoPage : pageOf(j, s - 1); };
  auto rightOf = [&](int j, int s) { return s == j ? kNoPage : pageOf(j, s + 1); };
  // Record numbers of 32 bits: no second key of this width fits a leaf.
  index::LeafLayout layout = index::LeafLayout::forKeys(kWideKey, 0x01000000);
  for (int j = 0; j < kLevels; ++j) {
    for (int s = 0; s <= j; ++s) {
      std::uint8_t* page = bytes.data() + pageOf(j, s);
      std::fill(page, page + kIndexPageSize, 0);
      std::uint16_t rootBit = j == 0 ? index::kPageRoot : 0;
      if (j == kLeafLevel) {
        // The chain's own key, or the last key at the right edge.
        index::LeafBuilder leaf(page, kWideKey, ' ', layout);
        std::string key = wideKey(s);
        EXPECT_TRUE(leaf.add(reinterpret_cast<const std::uint8_t*>(key.data()), s + 1));
        leaf.finish(rootBit, leftOf(j, s), rightOf(j, s));
        continue;
      }
      std::uint16_t count = s < j ? 1 : 2;
      index::PageHeader{rootBit, count, leftOf(j, s), rightOf(j, s)}.encode(page);
      if (s < j) {
        std::string key = wideKey(s);
        index::encodeInteriorEntry(page, kWideKey, 0, reinterpret_cast<const std::uint8_t*>(key.data()), s + 1,
                                   chain[s][j + 1]);
      } else {
        std::string own = wideKey(j);
        std::string last = wideKey(kLeafLevel);
        index::encodeInteriorEntry(page, kWideKey, 0, reinterpret_cast<const std::uint8_t*>(own.data()), j + 1,
                                   chain[j][j + 1]);
        index::encodeInteriorEntry(page, kWideKey, 1, reinterpret_cast<const std::uint8_t*>(last.data()),
                                   kLeafLevel + 1, edge[j + 1]);
      }
    }
  }
  return bytes;
}

// A key whose insertion would split every page up to the root would need a
// level the position stack does not have: it is refused with a report and
// the file is as it was. A key that splits pages below a page with room
// still goes in.
TEST_F(LongKeysTest, ATreeAsTallAsThePositionStackRefusesAnotherLevelAndStaysSound) {
  makeEmptyOrder(kWideKey, 100);
  std::uint32_t root = order_->rootPage;
  ASSERT_TRUE(closeTable(wa_));
  wa_ = nullptr;
  writeFileBytes(path("K.CDX"), tallTree(readFileBytes(path("K.CDX")), root));
  wa_ = openTable("T.DBF");
  ASSERT_NE(wa_, nullptr);
  ASSERT_EQ(orders_.add(wa_, path("K.CDX")), 1);
  order_ = index::orderNumbered(wa_, 1);
  ASSERT_NE(order_, nullptr);
  ASSERT_EQ(depth(), kPositionLevels);
  ASSERT_EQ(problems(), std::vector<std::string>{}) << "the tall tree is a sound tree";
  std::vector<StoredKey> stored;
  ASSERT_TRUE(storedKeys(wa_, 1, stored));
  ASSERT_EQ(stored.size(), static_cast<std::size_t>(kPositionLevels));

  std::vector<std::uint8_t> before = fileBytes();
  EXPECT_EQ(insert(wideKey(kPositionLevels), kPositionLevels + 1), InsertResult::Failed);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kOrderKeyInsert});
  EXPECT_EQ(+order_->depth, -1);
  EXPECT_TRUE(fileBytes() == before) << "nothing was written";
  EXPECT_EQ(problems(), std::vector<std::string>{});

  // After the first leaf, whose parent has room for one more child.
  std::string between = wideKey(0);
  between.back() = 'z';
  EXPECT_EQ(insert(between, kPositionLevels + 2), InsertResult::Inserted);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
  EXPECT_EQ(depth(), kPositionLevels);
  EXPECT_EQ(problems(), std::vector<std::string>{});
  ASSERT_TRUE(storedKeys(wa_, 1, stored));
  ASSERT_EQ(stored.size(), static_cast<std::size_t>(kPositionLevels) + 1);
  EXPECT_EQ(stored[1].record, static_cast<std::uint32_t>(kPositionLevels) + 2);
}

}  // namespace
}  // namespace qf::test
