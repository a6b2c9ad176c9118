// Reading an order's B+-tree through its page cache: every key in stored
// order, and the position of one key (the current record's) on the order's
// position stack. Both are bounded by the file: no page is visited twice,
// no child lies outside the file and no descent is deeper than the position
// stack, so a damaged file ends the walk with a report instead of a loop.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "frame/prologue.h"
#include "index/order_records.h"

namespace qf::index {

// A page of the order's tree copied out of its cache, the buffer left
// unreferenced so that a long scan does not pin the cache. A position that
// cannot be a page of the file reports 800; an unreadable page 2102.
bool readTreePage(OrderTag& order, std::uint32_t position, std::uint8_t* out);
// The same page read in place: valid until the order's cache is next asked
// for a page. Null after the same reports.
const std::uint8_t* viewTreePage(OrderTag& order, std::uint32_t position);
// The buffer that holds it, for a reader that keeps what it learnt of the
// page with the page (whether it was checked whole).
PageBuffer* treePageBuffer(OrderTag& order, std::uint32_t position);

// Called for each key in ascending stored order; false stops the walk.
using KeyVisitor = std::function<bool(const std::uint8_t* key, std::uint32_t record)>;

// Visits the order's keys from the first. False after reporting 2102 (a page
// that cannot be read) or 800 (a page that cannot belong to the order).
bool walkOrderKeys(IndexFile& file, OrderTag& order, const KeyVisitor& visit);
// The same from the leaf that holds the first key whose first `fromLength`
// bytes are not below `from` (keys before it on that leaf are visited too).
bool walkOrderKeysFrom(IndexFile& file, OrderTag& order, const std::uint8_t* from, std::uint16_t fromLength,
                       const KeyVisitor& visit);

// A walk that can take whole leaves: `whole` is asked of each leaf with its
// first key and its last key (as its parent's entry holds it) whether every
// key between them is wanted; such a leaf, once checked whole since it was
// read, gives `record` its records in key order without its keys being
// rebuilt (it is read in place meanwhile: `record` reads no page). Every
// other leaf's keys go to `visit` as in walkOrderKeysFrom, which is what a
// tree of one leaf gets; false from either stops the walk. The leaves are
// reached through the level above them, in its entries' order.
struct LeafWalk {
  std::function<bool(const std::uint8_t* first, const std::uint8_t* last)> whole;
  std::function<bool(std::uint32_t record)> record;
  KeyVisitor visit;
};
bool walkOrderLeavesFrom(IndexFile& file, OrderTag& order, const std::uint8_t* from, std::uint16_t fromLength,
                         const LeafWalk& walk);

// Every page of the order's tree, level by level from the root. False after
// a report as for walkOrderKeys.
bool collectTreePages(IndexFile& file, OrderTag& order, std::vector<std::uint32_t>& pages);

// Keys compare as the host compares them: over the key length, character
// keys by the area's collation.
int compareOrderKeys(const OrderTag& order, const std::uint8_t* a, const std::uint8_t* b);
// The same over the first `length` bytes (a seek's partial key).
int compareKeyPrefix(const OrderTag& order, const std::uint8_t* a, const std::uint8_t* b, std::uint16_t length);

}  // namespace qf::index
