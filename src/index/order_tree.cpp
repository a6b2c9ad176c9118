#include "index/order_tree.h"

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

// The page's bytes, copied out of the order's cache so that the buffer can
// go back to it unreferenced (a long walk must not pin the whole cache).
bool readPage(IndexFile& file, OrderTag& order, std::uint32_t position, std::uint8_t* out) {
  PageBuffer* buffer = getPage(file, position, false, &order);
  if (buffer == nullptr) return false;
  std::memcpy(out, buffer->image, kIndexPageSize);
  buffer->referenced = 0;
  return true;
}

bool damaged() {
  reportCode(kIndexFormat);
  return false;
}

bool interiorCountFits(const PageHeader& header, std::uint16_t keyLength) {
  return header.keyCount > 0 && header.keyCount <= interiorCapacity(keyLength);
}

int compareEntries(const OrderTag& order, const std::uint8_t* key, std::uint32_t record, const std::uint8_t* otherKey,
                   std::uint32_t otherRecord) {
  int c = compareOrderKeys(order, key, otherKey);
  if (c != 0) return c;
  return record < otherRecord ? -1 : record > otherRecord ? 1 : 0;
}

}  // namespace

int compareOrderKeys(const OrderTag& order, const std::uint8_t* a, const std::uint8_t* b) {
  std::int32_t oem = 0;
  if (order.file != nullptr && order.file->owner != nullptr && order.file->owner->dbfArea != nullptr) {
    oem = order.file->owner->dbfArea->oemKeys;
  }
  return host()->compareKeys(a, b, order.keyLength, oem, order.keyType == expr::kKeyCharacter ? 1 : 0);
}

bool walkOrderKeys(IndexFile& file, OrderTag& order, const KeyVisitor& visit) {
  if (order.keyLength == 0 || order.keyLength > kMaxKeyLength) return damaged();
  VisitedPages visited(file.endOfFile);
  std::uint8_t page[kIndexPageSize];
  std::uint32_t position = order.rootPage;
  // Down the first children to the leftmost leaf.
  for (int level = 0;; ++level) {
    if (level >= kPositionLevels || !visited.enter(position)) return damaged();
    if (!readPage(file, order, position, page)) return false;
    PageHeader header = PageHeader::decode(page);
    if (header.leaf()) break;
    InteriorEntry first;
    if (!interiorCountFits(header, order.keyLength) || !decodeInteriorEntry(page, order.keyLength, 0, first)) {
      return damaged();
    }
    position = first.child;
  }
  // Then along the leaf level.
  for (;;) {
    DecodedLeaf leaf;
    if (!decodeLeaf(page, order.keyLength, order.pad, leaf)) return damaged();
    for (std::size_t i = 0; i < leaf.records.size(); ++i) {
      if (!visit(leaf.key(i, order.keyLength), leaf.records[i])) return true;
    }
    if (leaf.header.right == kNoPage) return true;
    position = leaf.header.right;
    if (!visited.enter(position)) return damaged();
    if (!readPage(file, order, position, page)) return false;
    if (!PageHeader::decode(page).leaf()) return damaged();
  }
}

bool positionOnKey(IndexFile& file, OrderTag& order, const std::uint8_t* key, std::uint32_t record) {
  order.depth = -1;
  order.currentRecord = 0;
  if (order.keyLength == 0 || order.keyLength > kMaxKeyLength) return damaged();
  VisitedPages visited(file.endOfFile);
  std::uint8_t page[kIndexPageSize];
  std::uint32_t position = order.rootPage;
  int level = 0;
  for (;; ++level) {
    if (level >= kPositionLevels || !visited.enter(position)) return damaged();
    if (!readPage(file, order, position, page)) return false;
    PageHeader header = PageHeader::decode(page);
    if (header.leaf()) break;
    if (!interiorCountFits(header, order.keyLength)) return damaged();
    // The first child whose greatest entry is not below the one sought.
    std::size_t chosen = header.keyCount;
    InteriorEntry entry;
    for (std::size_t i = 0; i < header.keyCount; ++i) {
      if (!decodeInteriorEntry(page, order.keyLength, i, entry)) return damaged();
      if (compareEntries(order, entry.key, entry.record, key, record) >= 0) {
        chosen = i;
        break;
      }
    }
    if (chosen == header.keyCount) return false;  // beyond every key
    order.positions[level] = {position, static_cast<std::int16_t>(chosen), static_cast<std::int16_t>(header.keyCount)};
    position = entry.child;
  }
  DecodedLeaf leaf;
  if (!decodeLeaf(page, order.keyLength, order.pad, leaf)) return damaged();
  LeafLayout layout = leaf.layout;
  std::uint16_t offset = kIndexPageSize;
  for (std::size_t i = 0; i < leaf.records.size(); ++i) {
    LeafEntry entry = decodeLeafEntry(page + kLeafHeaderSize + i * layout.entryBytes, layout);
    offset = static_cast<std::uint16_t>(offset - (order.keyLength - entry.duplicate - entry.trailing));
    const std::uint8_t* candidate = leaf.key(i, order.keyLength);
    if (leaf.records[i] != record || compareOrderKeys(order, candidate, key) != 0) continue;
    order.positions[level] = {position, static_cast<std::int16_t>(i + 1), static_cast<std::int16_t>(leaf.records.size())};
    order.depth = static_cast<std::int16_t>(level);
    order.currentRecord = record;
    order.currentKeyOffset = offset;
    if (order.currentKey != nullptr) std::memcpy(order.currentKey, candidate, order.keyLength);
    return true;
  }
  return false;
}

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
      if (!readPage(file, order, position, page)) return false;
      pages.push_back(position);
      PageHeader header = PageHeader::decode(page);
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
