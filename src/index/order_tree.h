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

// Called for each key in ascending stored order; false stops the walk.
using KeyVisitor = std::function<bool(const std::uint8_t* key, std::uint32_t record)>;

// Visits the order's keys from the first. False after reporting 2102 (a page
// that cannot be read) or 800 (a page that cannot belong to the order).
bool walkOrderKeys(IndexFile& file, OrderTag& order, const KeyVisitor& visit);

// Places the order on the entry of (key, record): the position stack from
// the root, the current key, its data offset and record number. False when
// the tree holds no such entry (the order is then unpositioned, depth -1)
// or after a report as for walkOrderKeys.
bool positionOnKey(IndexFile& file, OrderTag& order, const std::uint8_t* key, std::uint32_t record);

// Every page of the order's tree, level by level from the root. False after
// a report as for walkOrderKeys.
bool collectTreePages(IndexFile& file, OrderTag& order, std::vector<std::uint32_t>& pages);

// Keys compare as the host compares them: over the key length, character
// keys by the area's collation.
int compareOrderKeys(const OrderTag& order, const std::uint8_t* a, const std::uint8_t* b);

}  // namespace qf::index
