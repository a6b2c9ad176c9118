#include "index/order_tree.h"

#include <bit>
#include <cstring>
#include <vector>

#include "frame/driver_state.h"
#include "frame/errors.h"
#include "frame/host_services.h"
#include "index/index_format.h"
#include "index/index_pages.h"

namespace qf::index {

namespace {

// Pages seen by one walk or descent; a page met twice is a loop.
class VisitedPages {
 public:
  // With 512-byte pages an end of file of 2048 gives four flags: 512, 1024 and 1536 can each be
  // entered once, while 0 and 2048 are refused.
  explicit VisitedPages(std::uint32_t endOfFile) : seen_(endOfFile / kIndexPageSize, false) {}
  // False when the position cannot be a page of the file or was seen before.
  bool enter(std::uint32_t position) {
    if (position % kIndexPageSize != 0) return false;
    std::size_t page = position / kIndexPageSize;
    if (page == 0 || page >= seen_.size() || seen_[page]) return false;
    seen_[page] = true;
    return true;
  }

 private:
  std::vector<bool> seen_;
};


bool damaged() {
  reportCode(kIndexFormat);
  return false;
}

// The lower bound guarantees that entry 0 exists for the descent; the upper one stops a damaged
// count from driving the entry loop past the page's capacity.
bool interiorCountFits(const PageHeader& header, std::uint16_t keyLength) {
  return header.keyCount > 0 && header.keyCount <= interiorCapacity(keyLength);
}

// Where a walk from `from` (null: from the first key) goes down an interior
// page: an entry holds its child's last key, so the first child whose last
// key is not below the start holds the start (or the walk starts at the
// last child, past every key but its own). False when the page cannot be
// an interior page of the order.
bool startEntry(const OrderTag& order, const std::uint8_t* page, const PageHeader& header, const std::uint8_t* from,
                std::uint16_t fromLength, std::size_t& entry, std::uint32_t& child) {
  if (!interiorCountFits(header, order.keyLength)) return false;
  for (std::size_t i = 0; i < header.keyCount; ++i) {
    InteriorEntry at;
    if (!decodeInteriorEntry(page, order.keyLength, i, at)) return false;
    entry = i;
    child = at.child;
    if (from == nullptr || compareKeyPrefix(order, at.key, from, fromLength) >= 0) break;
  }
  return child != 0;
}

}  // namespace

PageBuffer* treePageBuffer(OrderTag& order, std::uint32_t position) {
  IndexFile& file = *order.file;
  if (position == 0 || position % kIndexPageSize != 0 || position >= file.endOfFile) {
    reportCode(kIndexFormat);
    return nullptr;
  }
  return viewPage(file, position);
}

const std::uint8_t* viewTreePage(OrderTag& order, std::uint32_t position) {
  PageBuffer* buffer = treePageBuffer(order, position);
  return buffer != nullptr ? buffer->image : nullptr;
}

bool readTreePage(OrderTag& order, std::uint32_t position, std::uint8_t* out) {
  const std::uint8_t* page = viewTreePage(order, position);
  if (page == nullptr) return false;
  std::memcpy(out, page, kIndexPageSize);
  return true;
}

int compareOrderKeys(const OrderTag& order, const std::uint8_t* a, const std::uint8_t* b) {
  return compareKeyPrefix(order, a, b, order.keyLength);
}

int compareKeyPrefix(const OrderTag& order, const std::uint8_t* a, const std::uint8_t* b, std::uint16_t length) {
  if (order.keyType != expr::kKeyCharacter) {
    // Numbers, dates and logicals are stored as bytes that sort as they
    // compare: no collation applies to them. Eight of them (numbers and
    // dates) compare as one big-endian word.
    if (length == 8) {
      std::uint64_t x;
      std::uint64_t y;
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : x > y ? 1 : 0;
    }
    int c = std::memcmp(a, b, length);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  std::int32_t oem = 0;
  if (order.file != nullptr && order.file->owner != nullptr && order.file->owner->dbfArea != nullptr) {
    oem = order.file->owner->dbfArea->oemKeys;
  }
  return host()->compareKeys(a, b, length, oem, order.keyType == expr::kKeyCharacter ? 1 : 0);
}

bool walkOrderKeys(IndexFile& file, OrderTag& order, const KeyVisitor& visit) {
  return walkOrderKeysFrom(file, order, nullptr, 0, visit);
}

bool walkOrderKeysFrom(IndexFile& file, OrderTag& order, const std::uint8_t* from, std::uint16_t fromLength,
                       const KeyVisitor& visit) {
  if (order.keyLength == 0 || order.keyLength > kMaxKeyLength) return damaged();
  VisitedPages visited(file.endOfFile);
  std::uint8_t page[kIndexPageSize];
  std::uint32_t position = order.rootPage;
  // Down the first children to the leftmost leaf.
  for (int level = 0;; ++level) {
    if (level >= kPositionLevels || !visited.enter(position)) return damaged();
    if (!readTreePage(order, position, page)) return false;
    PageHeader header = PageHeader::decode(page);
    if (header.leaf()) break;
    std::size_t entry = 0;
    if (!startEntry(order, page, header, from, fromLength, entry, position)) return damaged();
  }
  // Then along the leaf level, one decoded leaf's room serving every leaf;
  // each leaf is decoded from the cached page itself (whole, before any key
  // is visited: a visitor may have the cache read other pages).
  DecodedLeaf leaf;
  for (const std::uint8_t* at = page;;) {
    if (!decodeLeaf(at, order.keyLength, order.pad, leaf)) return damaged();
    for (std::size_t i = 0; i < leaf.records.size(); ++i) {
      if (!visit(leaf.key(i, order.keyLength), leaf.records[i])) return true;
    }
    if (leaf.header.right == kNoPage) return true;
    position = leaf.header.right;
    if (!visited.enter(position)) return damaged();
    at = viewTreePage(order, position);
    if (at == nullptr) return false;
    if (!PageHeader::decode(at).leaf()) return damaged();
  }
}

namespace {

// One leaf of a leaf-wise walk: its records alone when the walk wants the
// whole leaf and the leaf was checked whole since it was read; else decoded
// (and so checked) and its keys visited. False when the walk stops or the
// leaf is damaged (`failed` says which).
bool walkLeaf(OrderTag& order, std::uint32_t position, const std::uint8_t* lastKey, const LeafWalk& walk,
              DecodedLeaf& leaf, bool& failed) {
  failed = true;
  PageBuffer* buffer = treePageBuffer(order, position);
  if (buffer == nullptr) return false;
  const std::uint8_t* page = buffer->image;
  PageHeader header = PageHeader::decode(page);
  LeafLayout layout;
  if (!header.leaf() || !LeafLayout::decode(page, layout)) return damaged();
  const std::size_t count = header.keyCount;
  if (leafChecked(*buffer) && count > 0 && kLeafHeaderSize + count * layout.entryBytes <= kIndexPageSize) {
    std::uint8_t first[kMaxKeyLength];
    std::size_t data = kIndexPageSize;
    LeafEntry entry;
    if (rebuildLeafKey(page, layout, order.keyLength, order.pad, 0, kLeafHeaderSize + count * layout.entryBytes,
                       first, first, data, entry) &&
        walk.whole(first, lastKey)) {
      failed = false;
      for (std::size_t i = 0; i < count; ++i) {
        if (!walk.record(leafEntryAt(page, i, layout).record)) return false;
      }
      return true;
    }
  }
  if (!decodeLeaf(page, order.keyLength, order.pad, leaf)) return damaged();
  setLeafChecked(*buffer, true);
  failed = false;
  for (std::size_t i = 0; i < leaf.records.size(); ++i) {
    if (!walk.visit(leaf.key(i, order.keyLength), leaf.records[i])) return false;
  }
  return true;
}

}  // namespace

bool walkOrderLeavesFrom(IndexFile& file, OrderTag& order, const std::uint8_t* from, std::uint16_t fromLength,
                         const LeafWalk& walk) {
  if (order.keyLength == 0 || order.keyLength > kMaxKeyLength) return damaged();
  VisitedPages visited(file.endOfFile);
  std::uint8_t parent[kIndexPageSize];  // the level above the leaves
  std::uint32_t position = order.rootPage;
  std::size_t entry = 0;
  // Down to the level above the leaves, into the first child whose last key
  // is not below the start (the last child when none is).
  for (int level = 0;; ++level) {
    if (level >= kPositionLevels || !visited.enter(position)) return damaged();
    if (!readTreePage(order, position, parent)) return false;
    PageHeader header = PageHeader::decode(parent);
    if (header.leaf()) return walkOrderKeysFrom(file, order, from, fromLength, walk.visit);
    std::uint32_t child = 0;
    if (!startEntry(order, parent, header, from, fromLength, entry, child)) return damaged();
    const std::uint8_t* childPage = viewTreePage(order, child);
    if (childPage == nullptr) return false;
    if (PageHeader::decode(childPage).leaf()) break;
    position = child;
  }
  // Along that level, each entry's leaf with the entry's key as its last.
  DecodedLeaf leaf;
  for (;;) {
    PageHeader header = PageHeader::decode(parent);
    for (; entry < header.keyCount; ++entry) {
      InteriorEntry at;
      if (!decodeInteriorEntry(parent, order.keyLength, entry, at) || !visited.enter(at.child)) return damaged();
      bool failed = false;
      if (!walkLeaf(order, at.child, at.key, walk, leaf, failed)) return !failed;
    }
    if (header.right == kNoPage) return true;
    if (!visited.enter(header.right)) return damaged();
    if (!readTreePage(order, header.right, parent)) return false;
    PageHeader next = PageHeader::decode(parent);
    if (next.leaf() || !interiorCountFits(next, order.keyLength)) return damaged();
    entry = 0;
  }
}

// On failure `pages` keeps what was gathered so far, so the list is complete only when the result
// is true. It holds no duplicates: a child named by two parents ends the walk as damage.
bool collectTreePages(IndexFile& file, OrderTag& order, std::vector<std::uint32_t>& pages) {
  pages.clear();
  if (order.keyLength == 0 || order.keyLength > kMaxKeyLength) return damaged();
  VisitedPages visited(file.endOfFile);
  std::vector<std::uint32_t> level{order.rootPage};
  std::uint8_t page[kIndexPageSize];
  for (int depth = 0; !level.empty(); ++depth) {
    if (depth >= kPositionLevels) return damaged();
    std::vector<std::uint32_t> below;
    for (std::uint32_t position : level) {
      if (!visited.enter(position)) return damaged();
      if (!readTreePage(order, position, page)) return false;
      pages.push_back(position);
      PageHeader header = PageHeader::decode(page);
      // Leaves add nothing to the next level, and their keys are not decoded here.
      if (header.leaf()) continue;
      if (!interiorCountFits(header, order.keyLength)) return damaged();
      for (std::size_t i = 0; i < header.keyCount; ++i) {
        InteriorEntry entry;
        if (!decodeInteriorEntry(page, order.keyLength, i, entry)) return damaged();
        below.push_back(entry.child);
      }
    }
    level = std::move(below);
  }
  return true;
}

}  // namespace qf::index
