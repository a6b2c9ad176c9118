/*
 * Looks beneath the method table at what an area's orders hold and at the bytes of their index
 * files. Key lists come from the tree walk of the index code, while depth and leaf layout are read
 * page by page through the file object, so a page changed only in an order's cache does not show
 * there. The layout functions share one path: descend leaves the first leaf in the caller's
 * buffer, and the caller decodes that same buffer. The byte check first flushes the area's index
 * files, then judges the whole file image.
 */
#include "index/stored_keys.h"

#include <algorithm>
#include <cstring>

#include "file/file_object.h"
#include "index/bag_names.h"
#include "index/index_checker.h"
#include "index/index_format.h"
#include "index/order_list.h"
#include "index/order_tree.h"
#include "support/table_builder.h"

namespace qf::test {

// A walk that fails midway leaves the keys gathered so far in out, so the result must be tested
// before out is used.
bool storedKeys(WORKAREA* wa, std::uint16_t number, std::vector<StoredKey>& out) {
  out.clear();
  OrderTag* order = index::orderNumbered(wa, number);
  if (order == nullptr) return false;
  return index::walkOrderKeys(*order->file, *order, [&](const std::uint8_t* key, std::uint32_t record) {
    out.push_back({std::string(reinterpret_cast<const char*>(key), order->keyLength), record});
    return true;
  });
}

// An empty result means either no keys, no such order or a failed walk.
std::vector<std::uint32_t> storedRecords(WORKAREA* wa, std::uint16_t number) {
  std::vector<StoredKey> keys;
  std::vector<std::uint32_t> records;
  if (!storedKeys(wa, number, keys)) return records;
  for (const StoredKey& key : keys) records.push_back(key.record);
  return records;
}

void flushIndexFiles(WORKAREA* wa) {
  // Orders count from 1 up to and including orderCount. A file with several tags is flushed once
  // for each.
  for (std::uint16_t i = 1; wa->orders != nullptr && i <= wa->orderCount; ++i) {
    if (wa->orders[i] != nullptr) file::fileFlush(wa->orders[i]->file->file, false);
  }
}

std::vector<std::uint8_t> indexFileBytes(WORKAREA* wa, const std::string& path) {
  for (std::uint16_t i = 1; wa->orders != nullptr && i <= wa->orderCount; ++i) {
    OrderTag* order = wa->orders[i];
    if (order == nullptr || index::baseNameOf(order->file->fullPath) != index::baseNameOf(path.c_str())) continue;
    std::int64_t size = file::fileSizeOf(order->file->file);
    std::vector<std::uint8_t> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
    // A short read gives no bytes at all rather than a truncated image.
    if (!bytes.empty() && file::readAt(order->file->file, 0, bytes.data(), bytes.size()) != size) bytes.clear();
    return bytes;
  }
  return readFileBytes(path);
}

std::vector<std::string> indexProblems(WORKAREA* wa, const std::string& path) {
  flushIndexFiles(wa);
  std::uint32_t records = 0;
  std::memcpy(&records, wa->dbfArea->header + 4, sizeof records);
  return index::checkIndexBytes(indexFileBytes(wa, path), records, [&](const std::string& tag) -> std::uint8_t {
    // An empty tag name takes the pad of the first open order.
    for (std::uint16_t i = 1; wa->orders != nullptr && i <= wa->orderCount; ++i) {
      OrderTag* order = wa->orders[i];
      if (order != nullptr && (tag.empty() || tag == order->name)) return order->pad;
    }
    return ' ';
  });
}

namespace {

bool readOrderPage(OrderTag& order, std::uint32_t position, std::uint8_t* page) {
  return file::readAt(order.file->file, position, page, index::kIndexPageSize) ==
         static_cast<std::int64_t>(index::kIndexPageSize);
}

// Follows first children from the root; the depth and the first leaf.
int descend(OrderTag& order, std::uint8_t* leaf) {
  std::uint32_t position = order.rootPage;
  // The limit of 40 levels ends a descent whose child pointers loop; 0 then stands for failure, as
  // a real depth starts at 1.
  for (int depth = 1; depth <= 40; ++depth) {
    if (!readOrderPage(order, position, leaf)) return 0;
    index::PageHeader header = index::PageHeader::decode(leaf);
    if (header.leaf()) return depth;
    index::InteriorEntry entry;
    if (!index::decodeInteriorEntry(leaf, order.keyLength, 0, entry)) return 0;
    position = entry.child;
  }
  return 0;
}

}  // namespace

int recordBitsOfFirstLeaf(WORKAREA* wa, std::uint16_t number) {
  OrderTag* order = index::orderNumbered(wa, number);
  std::uint8_t page[index::kIndexPageSize];
  if (order == nullptr || descend(*order, page) == 0) return 0;
  index::LeafLayout layout;
  return index::LeafLayout::decode(page, layout) ? layout.recordBits : 0;
}

int widestRecordBits(WORKAREA* wa, std::uint16_t number) {
  OrderTag* order = index::orderNumbered(wa, number);
  std::uint8_t page[index::kIndexPageSize];
  if (order == nullptr || descend(*order, page) == 0) return 0;
  int widest = 0;
  // Bounded by the file's pages, so that a looping chain ends.
  for (std::int64_t pages = file::fileSizeOf(order->file->file) / index::kIndexPageSize; pages > 0; --pages) {
    index::LeafLayout layout;
    if (!index::LeafLayout::decode(page, layout)) return 0;
    widest = std::max<int>(widest, layout.recordBits);
    std::uint32_t right = index::PageHeader::decode(page).right;
    // Only a chain that reaches its rightmost leaf yields a width. An unreadable page, or more
    // steps than the file has pages, gives 0.
    if (right == index::kNoPage) return widest;
    if (!readOrderPage(*order, right, page)) return 0;
  }
  return 0;
}

int treeDepth(WORKAREA* wa, std::uint16_t number) {
  OrderTag* order = index::orderNumbered(wa, number);
  std::uint8_t page[index::kIndexPageSize];
  return order == nullptr ? 0 : descend(*order, page);
}

}  // namespace qf::test
