// Single-key insertion and deletion on a real index file: a randomised run
// against an in-memory model with the checker after every stretch, the bytes
// of edited leaves against an independent encode, splits, widening of the
// record-number field, pages freed and reused, and failed writes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "file/fault_io.h"
#include "file/file_object.h"
#include "index/index_checker.h"
#include "index/index_format.h"
#include "index/index_pages.h"
#include "index/key_edits.h"
#include "index/pager.h"
#include "index/order_search.h"
#include "index/order_tree.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

using index::InsertResult;
using index::kIndexPageSize;
using index::kNoPage;
using Entry = std::pair<std::string, std::uint32_t>;

constexpr std::uint32_t kRootAt = 1024;

struct OrderShape {
  std::uint16_t keyLength = 10;
  std::uint16_t keyType = expr::kKeyCharacter;
  std::uint8_t pad = ' ';
  bool unique = false;
};

class KeyEditsTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    installFaultIo();
    clearFaults();
    DbfBuilder().field("NAME", 'C', 8).record({"x"}).write(path("T.DBF"));
    wa_ = openTable("T.DBF");
    ASSERT_NE(wa_, nullptr);
    orders_[1] = &order_;
    wa_->orders = orders_;
    wa_->orderCount = 1;
    call_.wa = wa_;
    call_.area = wa_->dbfArea;
    call_.task = &task().context();
  }
  void TearDown() override {
    closeOrder();
    wa_->orders = nullptr;
    wa_->orderCount = 0;
    clearFaults();
    removeFaultIo();
    DriverTest::TearDown();
  }

  // A file holding one order whose root is an empty leaf of `layout`.
  void makeOrder(const OrderShape& shape, index::LeafLayout layout) {
    closeOrder();
    shape_ = shape;
    std::vector<std::uint8_t> bytes(kRootAt + kIndexPageSize, 0);
    index::OrderHeader header;
    header.rootPage = kRootAt;
    header.keyLength = shape.keyLength;
    header.options = static_cast<std::uint8_t>(index::kOptionCompact | (shape.unique ? index::kOptionUnique : 0));
    header.keyExpression = "NAME";
    header.encode(std::span<std::uint8_t, index::kOrderHeaderSize>(bytes.data(), index::kOrderHeaderSize));
    index::LeafBuilder(bytes.data() + kRootAt, shape.keyLength, shape.pad, layout)
        .finish(index::kPageRoot, kNoPage, kNoPage);
    writeFileBytes(path("K.IDX"), bytes);
    file_ = IndexFile{};
    file_.owner = wa_;
    file_.file = file::openFile(path("K.IDX").c_str(), kOpenExclusive | kOpenSilent);
    ASSERT_TRUE(isOpenFile(file_.file));
    file_.endOfFile = static_cast<std::uint32_t>(bytes.size());
    file_.fullPath = fullPath_;
    order_ = OrderTag{};
    order_.file = &file_;
    order_.rootPage = kRootAt;
    order_.keyType = shape.keyType;
    order_.keyLength = shape.keyLength;
    order_.unique = shape.unique ? 1 : 0;
    order_.options = header.options;
    order_.pad = shape.pad;
    order_.depth = -1;
    std::strcpy(order_.name, "K");
    keyBuffers_.assign(3, std::vector<std::uint8_t>(shape.keyLength + 6u, 0));
    order_.currentKey = keyBuffers_[0].data();
    order_.secondKey = keyBuffers_[1].data();
    order_.lookupKey = keyBuffers_[2].data();
    open_ = true;
  }
  void makeOrder(const OrderShape& shape) { makeOrder(shape, index::LeafLayout::forKeys(shape.keyLength, 1)); }
  void closeOrder() {
    if (!open_) return;
    index::closePager(file_);
    file::fileClose(file_.file);
    open_ = false;
  }

  std::string padded(std::string text) const {
    text.resize(shape_.keyLength, static_cast<char>(shape_.pad));
    return text;
  }
  const std::uint8_t* bytesOf(const std::string& key) const {
    return reinterpret_cast<const std::uint8_t*>(key.data());
  }

  // The place of (key, record) for an insertion without search: the first
  // entry not below it on each interior level, the first key above it in
  // the leaf (count + 1 when none).
  void placeForInsertion(const std::string& key, std::uint32_t record) {
    auto below = [&](const std::uint8_t* k, std::uint32_t r) {
      int c = std::memcmp(k, bytesOf(key), shape_.keyLength);
      return c < 0 || (c == 0 && r < record);
    };
    std::uint32_t position = order_.rootPage;
    for (int level = 0; level < kPositionLevels; ++level) {
      PageBuffer* page = index::getPage(file_, position, false, &order_);
      ASSERT_NE(page, nullptr);
      index::PageHeader header = index::PageHeader::decode(page->image);
      auto count = static_cast<std::int16_t>(header.keyCount);
      if (!header.leaf()) {
        std::int16_t i = 0;
        index::InteriorEntry entry;
        for (; i + 1 < count; ++i) {
          ASSERT_TRUE(index::decodeInteriorEntry(page->image, shape_.keyLength, static_cast<std::size_t>(i), entry));
          if (!below(entry.key, entry.record)) break;
        }
        ASSERT_TRUE(index::decodeInteriorEntry(page->image, shape_.keyLength, static_cast<std::size_t>(i), entry));
        order_.positions[level] = {position, i, count};
        position = entry.child;
        continue;
      }
      index::DecodedLeaf leaf;
      ASSERT_TRUE(index::decodeLeaf(page->image, shape_.keyLength, shape_.pad, leaf));
      std::int16_t i = 0;
      while (i < count && below(leaf.key(static_cast<std::size_t>(i), shape_.keyLength),
                                leaf.records[static_cast<std::size_t>(i)])) {
        ++i;
      }
      order_.positions[level] = {position, static_cast<std::int16_t>(i + 1), count};
      order_.depth = static_cast<std::int16_t>(level);
      return;
    }
    FAIL() << "no leaf within the position stack";
  }

  InsertResult insert(const std::string& key, std::uint32_t record, bool search = true) {
    if (!search) placeForInsertion(key, record);
    return index::insertKey(call_, order_, bytesOf(key), record, search);
  }
  bool remove(const std::string& key, std::uint32_t record) {
    bool found = index::findKeyRecord(call_, order_, bytesOf(key), record) == record;
    EXPECT_TRUE(found) << "no entry for record " << record;
    return found && index::deleteKey(call_, order_);
  }

  // The checker's verdict on the file as written, and its keys in order.
  std::vector<std::string> problems() {
    EXPECT_TRUE(index::writeBackPages(file_));
    index::IndexChecker checker(
        [this](std::uint32_t position, std::uint8_t* page) {
          return file::readAt(file_.file, position, page, kIndexPageSize) == static_cast<std::int64_t>(kIndexPageSize);
        },
        file_.endOfFile);
    checker.reserveHeader(0);
    checker.checkTree({"K", order_.rootPage, shape_.keyLength, shape_.pad, 0xFFFFFFFFu});
    std::vector<std::string> lines;
    for (const index::IndexProblem& problem : checker.problems()) lines.push_back(problem.line());
    return lines;
  }
  std::vector<Entry> keysInOrder() {
    std::vector<Entry> keys;
    EXPECT_TRUE(index::walkOrderKeys(file_, order_, [&](const std::uint8_t* key, std::uint32_t record) {
      keys.emplace_back(std::string(reinterpret_cast<const char*>(key), shape_.keyLength), record);
      return true;
    }));
    return keys;
  }
  // The page as the cache holds it.
  std::vector<std::uint8_t> page(std::uint32_t position) {
    PageBuffer* buffer = index::getPage(file_, position, false, &order_);
    EXPECT_NE(buffer, nullptr);
    if (buffer == nullptr) return {};
    return {buffer->image, buffer->image + kIndexPageSize};
  }
  index::PageHeader headerOf(std::uint32_t position) { return index::PageHeader::decode(page(position).data()); }
  index::InteriorEntry interiorEntry(const std::vector<std::uint8_t>& image, std::size_t i) {
    index::InteriorEntry entry;
    EXPECT_TRUE(index::decodeInteriorEntry(image.data(), shape_.keyLength, i, entry));
    return entry;
  }
  // Levels from the root down the first children.
  int height() {
    int levels = 1;
    for (std::uint32_t at = order_.rootPage; !headerOf(at).leaf(); ++levels) at = interiorEntry(page(at), 0).child;
    return levels;
  }
  std::vector<std::uint32_t> freeChain() {
    std::vector<std::uint32_t> chain;
    for (std::uint32_t at = file_.freeHead; at != 0 && at != kNoPage && chain.size() < 10000;) {
      chain.push_back(at);
      at = index::readU32(page(at).data() + 4);
    }
    return chain;
  }

  WORKAREA* wa_ = nullptr;
  IndexFile file_{};
  OrderTag order_{};
  OrderTag* orders_[2] = {};
  char fullPath_[256] = "K.IDX";
  MethodCall call_;
  OrderShape shape_;
  std::vector<std::vector<std::uint8_t>> keyBuffers_;
  bool open_ = false;
};

// ---------------------------------------------------------------- randomised model

struct ModelCase {
  const char* name;
  OrderShape shape;
  int operations;
};

TEST_F(KeyEditsTest, RandomInsertsAndDeletesKeepTheTreeEqualToAModel) {
  const ModelCase cases[] = {
      {"character 10", {10, expr::kKeyCharacter, ' ', false}, 4000},
      {"numeric 8", {8, expr::kKeyNumber, 0, false}, 4000},
      {"character 240", {static_cast<std::uint16_t>(index::kMaxKeyLength), expr::kKeyCharacter, ' ', false}, 1500},
      {"unique character 6", {6, expr::kKeyCharacter, ' ', true}, 3000},
  };
  for (const ModelCase& c : cases) {
    unsigned seed = std::random_device{}();
    SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    makeOrder(c.shape);
    std::set<Entry> model;
    std::set<std::string> uniqueKeys;
    auto randomKey = [&]() {
      // Few letters, so keys share prefixes; random length, so pad trails.
      std::size_t length = rng() % (c.shape.keyLength + 1u);
      if (c.shape.keyLength == index::kMaxKeyLength && rng() % 3 != 0) length = c.shape.keyLength - rng() % 3;
      std::string key;
      for (std::size_t i = 0; i < length; ++i) {
        key += c.shape.pad == 0 ? static_cast<char>(rng() % 3) : static_cast<char>('A' + rng() % 3);
      }
      return padded(key);
    };
    auto randomRecord = [&]() -> std::uint32_t {
      switch (rng() % 4) {
        case 0: return 1 + rng() % 65535;
        case 1: return 65530 + rng() % 20;  // across 16 bits
        case 2: return 16777200 + rng() % 40;  // across 24 bits
        default: return 1 + rng() % 300;
      }
    };
    for (int op = 1; op <= c.operations; ++op) {
      bool search = rng() % 4 != 0 || c.shape.unique;
      if (model.empty() || rng() % 3 != 0) {
        std::string key = randomKey();
        std::uint32_t record = randomRecord();
        if (model.count({key, record}) != 0) continue;
        InsertResult result = insert(key, record, search);
        bool duplicate = c.shape.unique && uniqueKeys.count(key) != 0;
        ASSERT_EQ(result, duplicate ? InsertResult::Duplicate : InsertResult::Inserted) << "operation " << op;
        if (!duplicate) {
          model.insert({key, record});
          uniqueKeys.insert(key);
        }
      } else {
        auto it = model.begin();
        std::advance(it, static_cast<long>(rng() % model.size()));
        ASSERT_TRUE(remove(it->first, it->second)) << "operation " << op;
        uniqueKeys.erase(it->first);
        model.erase(it);
      }
      ASSERT_EQ(+order_.depth, -1) << "an edit leaves the order unpositioned";
      if (op % 250 == 0 || op == c.operations) {
        ASSERT_EQ(problems(), std::vector<std::string>{}) << "operation " << op;
        ASSERT_EQ(keysInOrder(), std::vector<Entry>(model.begin(), model.end())) << "operation " << op;
      }
    }
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
    // Emptied again, the tree is one empty root leaf.
    while (!model.empty()) {
      ASSERT_TRUE(remove(model.begin()->first, model.begin()->second));
      model.erase(model.begin());
    }
    index::PageHeader root = headerOf(order_.rootPage);
    EXPECT_EQ(root.attributes, index::kPageRoot | index::kPageLeaf);
    EXPECT_EQ(root.keyCount, 0);
    EXPECT_EQ(problems(), std::vector<std::string>{});
  }
}

// ---------------------------------------------------------------- bytes of edited leaves

// The root leaf an independent encode of `keys` makes in `layout`.
std::vector<std::uint8_t> encodedLeaf(const std::set<Entry>& keys, const OrderShape& shape, index::LeafLayout layout) {
  std::vector<std::uint8_t> image(kIndexPageSize);
  index::LeafBuilder builder(image.data(), shape.keyLength, shape.pad, layout);
  for (const Entry& e : keys) EXPECT_TRUE(builder.add(reinterpret_cast<const std::uint8_t*>(e.first.data()), e.second));
  builder.finish(index::kPageRoot, kNoPage, kNoPage);
  return image;
}

// Insertions at the start, in the middle and at the end, and deletions
// whose follower was stored against the deleted key: the leaf is what an
// encode of its keys from scratch gives, prefix and trailing compression
// and the free count included.
TEST_F(KeyEditsTest, AnEditedLeafIsByteForByteAFreshEncodeOfItsKeys) {
  OrderShape shape{12, expr::kKeyCharacter, ' ', false};
  makeOrder(shape);
  index::LeafLayout layout = index::LeafLayout::forKeys(12, 1);
  std::set<Entry> model;
  const Entry inserts[] = {{padded("ABC"), 5},  {padded("ABD"), 3},          {padded("AB"), 9},
                           {padded(""), 4},     {padded("ABC"), 2},          {padded("ZZZZZZZZZZZZ"), 7},
                           {padded("ABCDEFGHIJKL"), 1}, {padded("ABC"), 8},  {padded("A B"), 6}};
  for (const Entry& e : inserts) {
    ASSERT_EQ(insert(e.first, e.second), InsertResult::Inserted);
    model.insert(e);
    ASSERT_EQ(page(kRootAt), encodedLeaf(model, shape, layout)) << "after inserting record " << e.second;
  }
  std::vector<std::uint8_t> root = page(kRootAt);
  std::size_t stored = 0;
  for (const Entry& e : model) stored += e.first.find_last_not_of(' ') + 1;  // an upper bound
  EXPECT_LT(index::readU16(root.data() + 12) + 0u, index::kLeafSpace - model.size() * layout.entryBytes)
      << "the free word counts entries and stored bytes";
  EXPECT_GT(index::readU16(root.data() + 12) + 0u, index::kLeafSpace - model.size() * layout.entryBytes - stored)
      << "shared prefixes are not stored twice";
  const Entry deletions[] = {{padded("ABC"), 2}, {padded(""), 4}, {padded("ABCDEFGHIJKL"), 1}, {padded("ZZZZZZZZZZZZ"), 7}};
  for (const Entry& e : deletions) {
    ASSERT_TRUE(remove(e.first, e.second));
    model.erase(e);
    ASSERT_EQ(page(kRootAt), encodedLeaf(model, shape, layout)) << "after deleting record " << e.second;
  }
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
}

// A record past the field's width widens the leaf's entries by a byte per
// 8 bits (16 -> 24 -> 32); with too little room for the wider entries the
// leaf splits instead and only the part holding the record widens.
TEST_F(KeyEditsTest, ARecordPastTheFieldWidthWidensTheLeafOrSplitsIt) {
  OrderShape shape{10, expr::kKeyCharacter, ' ', false};
  makeOrder(shape);
  index::LeafLayout narrow = index::LeafLayout::forKeys(10, 1);
  ASSERT_EQ(narrow.recordBits, 16);
  std::set<Entry> model;
  for (std::uint32_t r : {65535u, 100u, 2u}) {
    ASSERT_EQ(insert(padded("K" + std::to_string(r)), r), InsertResult::Inserted);
    model.insert({padded("K" + std::to_string(r)), r});
  }
  ASSERT_EQ(page(kRootAt), encodedLeaf(model, shape, narrow));
  ASSERT_EQ(insert(padded("K65536"), 65536), InsertResult::Inserted);
  model.insert({padded("K65536"), 65536});
  index::LeafLayout wide = narrow.widenedFor(65536);
  EXPECT_EQ(wide.recordBits, 24);
  EXPECT_EQ(wide.entryBytes, narrow.entryBytes + 1);
  EXPECT_EQ(page(kRootAt), encodedLeaf(model, shape, wide));
  ASSERT_EQ(insert(padded("A"), 16777216), InsertResult::Inserted);
  model.insert({padded("A"), 16777216});
  EXPECT_EQ(narrow.widenedFor(16777216).recordBits, 32);
  EXPECT_EQ(page(kRootAt), encodedLeaf(model, shape, narrow.widenedFor(16777216)));

  // A leaf with no room for a byte more per entry splits.
  makeOrder(shape);
  model.clear();
  std::uint32_t r = 1;
  for (; headerOf(kRootAt).leaf(); ++r) {
    std::string key = padded(std::to_string(r * 7919 % 100000));
    index::DecodedLeaf before;
    ASSERT_TRUE(index::decodeLeaf(page(kRootAt).data(), 10, ' ', before));
    if (before.freeBytes < before.records.size() + 10) break;
    ASSERT_EQ(insert(key, r), InsertResult::Inserted);
    model.insert({key, r});
  }
  ASSERT_TRUE(headerOf(kRootAt).leaf()) << "the leaf filled without splitting";
  ASSERT_EQ(insert(padded("99999"), 65536), InsertResult::Inserted);
  model.insert({padded("99999"), 65536});
  std::vector<std::uint8_t> root = page(kRootAt);
  ASSERT_FALSE(index::PageHeader::decode(root.data()).leaf());
  std::set<int> widths;
  for (std::size_t i = 0; i < index::PageHeader::decode(root.data()).keyCount; ++i) {
    index::DecodedLeaf leaf;
    ASSERT_TRUE(index::decodeLeaf(page(interiorEntry(root, i).child).data(), 10, ' ', leaf));
    widths.insert(leaf.layout.recordBits);
  }
  EXPECT_EQ(widths, (std::set<int>{16, 24}));
  EXPECT_EQ(problems(), std::vector<std::string>{});
  EXPECT_EQ(keysInOrder(), std::vector<Entry>(model.begin(), model.end()));
}

// ---------------------------------------------------------------- splits

// Ascending appends fill a root leaf, then the root becomes interior over
// two leaves: the left keeps every key it had, the right takes the new one,
// linked both ways. With 240-byte keys (two entries an interior page) the
// interior root splits too, each time growing the tree by one level.
TEST_F(KeyEditsTest, AFullRootSplitsIntoTwoChildrenAndTheTreeGrowsByOneLevel) {
  OrderShape shape{10, expr::kKeyCharacter, ' ', false};
  makeOrder(shape);
  std::uint16_t before = 0;
  std::uint32_t r = 1;
  for (; headerOf(kRootAt).leaf(); ++r) {
    before = headerOf(kRootAt).keyCount;
    ASSERT_EQ(insert(padded("K" + std::to_string(100000 + r)), r), InsertResult::Inserted);
  }
  std::vector<std::uint8_t> root = page(kRootAt);
  index::PageHeader rootHeader = index::PageHeader::decode(root.data());
  EXPECT_EQ(rootHeader.attributes, index::kPageRoot);
  EXPECT_EQ(rootHeader.keyCount, 2);
  EXPECT_EQ(+rootHeader.left, kNoPage);
  EXPECT_EQ(+rootHeader.right, kNoPage);
  EXPECT_EQ(height(), 2);
  std::uint32_t leftAt = interiorEntry(root, 0).child;
  std::uint32_t rightAt = interiorEntry(root, 1).child;
  index::PageHeader left = headerOf(leftAt);
  index::PageHeader right = headerOf(rightAt);
  EXPECT_EQ(left.attributes, index::kPageLeaf);
  EXPECT_EQ(left.keyCount, before) << "an ascending append leaves the left leaf full";
  EXPECT_EQ(right.keyCount, 1);
  EXPECT_EQ(+left.left, kNoPage);
  EXPECT_EQ(+left.right, rightAt);
  EXPECT_EQ(+right.left, leftAt);
  EXPECT_EQ(+right.right, kNoPage);
  EXPECT_EQ(interiorEntry(root, 1).record, r - 1) << "the root's last entry is the new key";
  EXPECT_EQ(problems(), std::vector<std::string>{});

  OrderShape wide{static_cast<std::uint16_t>(index::kMaxKeyLength), expr::kKeyCharacter, ' ', false};
  makeOrder(wide);
  int levels = 1;
  for (std::uint32_t k = 1; k <= 40; ++k) {
    std::string key = padded(std::string(index::kMaxKeyLength, static_cast<char>('A' + k % 26)));
    key[0] = static_cast<char>('A' + k / 26);
    key[1] = static_cast<char>('A' + k % 26);
    ASSERT_EQ(insert(key, k), InsertResult::Inserted);
    int now = height();
    ASSERT_TRUE(now == levels || now == levels + 1) << "key " << k;
    levels = now;
  }
  EXPECT_GE(levels, 4);
  EXPECT_EQ(headerOf(kRootAt).attributes, index::kPageRoot);
  EXPECT_EQ(problems(), std::vector<std::string>{});
  EXPECT_EQ(keysInOrder().size(), 40u);
}

// A full leaf with room in its right sibling passes its upper keys there
// instead of taking a new page.
TEST_F(KeyEditsTest, AFullLeafShiftsIntoItsRightSiblingWithoutANewPage) {
  OrderShape shape{10, expr::kKeyCharacter, ' ', false};
  makeOrder(shape);
  std::uint32_t r = 1;
  for (; headerOf(kRootAt).leaf(); ++r) ASSERT_EQ(insert(padded("K" + std::to_string(100000 + r)), r), InsertResult::Inserted);
  // The left leaf is full, the right holds one key: a key before the left's
  // last one makes the left split there, its upper part fitting the right.
  std::vector<std::uint8_t> root = page(kRootAt);
  std::uint32_t leftAt = interiorEntry(root, 0).child;
  std::uint32_t rightAt = interiorEntry(root, 1).child;
  std::uint16_t leftCount = headerOf(leftAt).keyCount;
  std::uint32_t end = file_.endOfFile;
  ASSERT_EQ(insert(padded("K" + std::to_string(100000 + leftCount - 1)), 60000), InsertResult::Inserted);
  EXPECT_EQ(+file_.endOfFile, end) << "no page was added";
  EXPECT_EQ(headerOf(kRootAt).keyCount, 2);
  EXPECT_LT(headerOf(leftAt).keyCount, leftCount);
  EXPECT_GT(headerOf(rightAt).keyCount, 1);
  EXPECT_EQ(problems(), std::vector<std::string>{});
  EXPECT_EQ(keysInOrder().size(), r);
}

// ---------------------------------------------------------------- deletion

// Deleting every key frees every page but the root, which becomes an empty
// root leaf of the last leaf's layout; the next pages come from the chain.
TEST_F(KeyEditsTest, DeletingEveryKeyLeavesAnEmptyRootLeafAndFreesThePagesForReuse) {
  OrderShape shape{static_cast<std::uint16_t>(index::kMaxKeyLength), expr::kKeyCharacter, ' ', false};
  makeOrder(shape);
  std::vector<Entry> keys;
  for (std::uint32_t k = 1; k <= 30; ++k) {
    std::string key = padded(std::string(100, static_cast<char>('A' + k % 26)) + std::to_string(k));
    keys.push_back({key, 70000 + k});  // past 16 bits: every leaf widens
    ASSERT_EQ(insert(key, 70000 + k), InsertResult::Inserted);
  }
  std::vector<std::uint32_t> pages;
  ASSERT_TRUE(index::collectTreePages(file_, order_, pages));
  ASSERT_GT(pages.size(), 10u);
  std::uint32_t end = file_.endOfFile;
  for (const Entry& e : keys) ASSERT_TRUE(remove(e.first, e.second));
  std::vector<std::uint8_t> root = page(kRootAt);
  index::PageHeader header = index::PageHeader::decode(root.data());
  EXPECT_EQ(header.attributes, index::kPageRoot | index::kPageLeaf);
  EXPECT_EQ(header.keyCount, 0);
  EXPECT_EQ(+header.left, kNoPage);
  EXPECT_EQ(+header.right, kNoPage);
  EXPECT_EQ(index::readU16(root.data() + 12), index::kLeafSpace);
  index::LeafLayout layout;
  ASSERT_TRUE(index::LeafLayout::decode(root.data(), layout));
  EXPECT_EQ(layout, index::LeafLayout::forKeys(shape.keyLength, 1).widenedFor(70001)) << "the deleted key's leaf layout";
  std::vector<std::uint32_t> chain = freeChain();
  std::set<std::uint32_t> freed(chain.begin(), chain.end());
  std::set<std::uint32_t> expected(pages.begin() + 1, pages.end());
  EXPECT_EQ(freed, expected) << "every page but the root is on the free chain, once";
  EXPECT_EQ(freed.size(), chain.size());
  EXPECT_EQ(problems(), std::vector<std::string>{});

  for (std::size_t k = 0; k < 8; ++k) ASSERT_EQ(insert(keys[k].first, keys[k].second), InsertResult::Inserted);
  EXPECT_EQ(+file_.endOfFile, end) << "new pages come from the free chain";
  EXPECT_LT(freeChain().size(), chain.size());
  EXPECT_EQ(problems(), std::vector<std::string>{});
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
}

// The key after a deleted one is stored against the key before it, which
// can take more bytes than the deletion frees ("A" and blanks, then the same
// with a final "B", share 239 bytes; the key before shares none): the leaf
// splits rather than overrun its page.
TEST_F(KeyEditsTest, ADeletionThatGrowsTheNextKeyPastThePageSplitsTheLeaf) {
  OrderShape shape{static_cast<std::uint16_t>(index::kMaxKeyLength), expr::kKeyCharacter, ' ', false};
  makeOrder(shape);
  std::string deleted = padded("A");
  std::string follower = padded("A");
  follower.back() = 'B';
  std::set<Entry> model = {{padded("0"), 1}, {deleted, 2}, {follower, 3}, {std::string(shape.keyLength, 'Z'), 4}};
  for (const Entry& e : model) ASSERT_EQ(insert(e.first, e.second), InsertResult::Inserted);
  ASSERT_TRUE(headerOf(kRootAt).leaf());
  ASSERT_TRUE(remove(deleted, 2));
  model.erase({deleted, 2});
  EXPECT_EQ(height(), 2);
  EXPECT_EQ(problems(), std::vector<std::string>{});
  EXPECT_EQ(keysInOrder(), std::vector<Entry>(model.begin(), model.end()));
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
}

// ---------------------------------------------------------------- failures

TEST_F(KeyEditsTest, AFailedPageWriteFailsTheInsertionWithItsReportAndLosesNoKey) {
  OrderShape shape{10, expr::kKeyCharacter, ' ', false};
  makeOrder(shape);
  auto keyOf = [this](std::uint32_t r) { return padded("K" + std::to_string(100000 + r)); };
  std::uint32_t splitting = 1;  // the key that splits the root leaf
  for (; headerOf(kRootAt).leaf(); ++splitting) ASSERT_EQ(insert(keyOf(splitting), splitting), InsertResult::Inserted);
  --splitting;
  makeOrder(shape);
  file_.file->mode = kDirectMode;  // writes reach the file at once, failing there
  std::set<Entry> model;
  std::uint32_t r = 1;
  for (; r < splitting; ++r) {
    ASSERT_EQ(insert(keyOf(r), r), InsertResult::Inserted);
    model.insert({keyOf(r), r});
  }
  ASSERT_TRUE(index::writeBackPages(file_));
  // The split's new page is written when it is taken: that write fails.
  FaultPlan plan;
  plan.failWrite = 1;
  plan.keepFailing = true;
  setFaultPlan(plan);
  EXPECT_EQ(insert(padded("K" + std::to_string(100000 + r)), r), InsertResult::Failed);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileWrite});
  EXPECT_EQ(+order_.depth, -1);
  clearFaults();
  EXPECT_EQ(problems(), std::vector<std::string>{});
  EXPECT_EQ(keysInOrder(), std::vector<Entry>(model.begin(), model.end()));
}

// A leaf whose layout cannot describe entries is a format error for both
// edits, and nothing is written.
TEST_F(KeyEditsTest, ADamagedLeafFailsBothEditsWithAFormatError) {
  OrderShape shape{10, expr::kKeyCharacter, ' ', false};
  makeOrder(shape);
  ASSERT_EQ(insert(padded("A"), 1), InsertResult::Inserted);
  ASSERT_EQ(index::findKeyRecord(call_, order_, bytesOf(padded("A")), 1), 1u);
  PageBuffer* root = index::getPage(file_, kRootAt, false, &order_);
  ASSERT_NE(root, nullptr);
  root->image[23] = 0;  // entry size 0
  std::vector<std::uint8_t> damaged(root->image, root->image + kIndexPageSize);
  EXPECT_FALSE(index::deleteKey(call_, order_));
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kIndexFormat});
  order_.positions[0] = {kRootAt, 2, 1};
  order_.depth = 0;
  EXPECT_EQ(index::insertKey(call_, order_, reinterpret_cast<const std::uint8_t*>(padded("B").data()), 2, false),
            InsertResult::Failed);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kIndexFormat});
  EXPECT_EQ(page(kRootAt), damaged);
}

}  // namespace
}  // namespace qf::test
