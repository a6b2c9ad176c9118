// Searching and stepping through one order's B+-tree. Each routine leaves
// the order positioned (its position stack and depth, the current key in
// `currentKey`, its data offset and record number) or unpositioned (depth
// -1, record 0). Every page read is bounded by the file: a damaged page, a
// child outside the file or a loop ends the search with a report (2102 or
// 800) and the result of "nothing found"; callers that must tell the two
// apart look at their ReportScope.
#pragma once

#include <cstdint>

#include "frame/prologue.h"
#include "index/order_records.h"

namespace qf::index {

struct LeafSpot;

enum SearchMode : int {
  kSearchFirst = 1,       // the first key below the start page
  kSearchLast = 2,        // the last key below the start page
  kSearchSoft = 4,        // the first key not below the sought one
  kSearchExact = 8,       // the sought key (and with a record, that entry)
  kSearchInsertion = 32,  // where (key, record) goes: after equal keys of lower records
  kSearchProbe = 64,      // as exact, but past the end answers the last key's record
};

// Descends from `startPage` (the root for a whole search) comparing `length`
// bytes of `key`. Returns the record number the mode asks for, or 0. Leaves
// the leaf-scan results in the task (leafSearch: the sought key's shared
// bytes with the key before the stop position, the stop key's stored and
// trailing counts; lastLeafRecord: the stop key's record number).
// An insertion search given `spot` fills it in when it stops inside its
// leaf, for insertIntoLeaf.
std::uint32_t descendToKey(MethodCall& call, OrderTag& order, const std::uint8_t* key, std::uint16_t length,
                           int mode, std::uint32_t startPage, std::uint32_t record, LeafSpot* spot = nullptr);

// Moves `n` keys forward (n > 0) or backward (n < 0) in stored order, across
// leaves and their parents. Returns the new current key's record number, or
// 0 when the order ran off either end (then unpositioned). Without `decode`
// the key buffer and data offset are left behind: the caller repositions
// before reading keys. An order with a scope always decodes.
std::uint32_t skipKeys(MethodCall& call, OrderTag& order, std::int32_t n, bool decode);

// The first / last key in stored order; false when the order is empty (or
// after a report).
bool goFirstKey(MethodCall& call, OrderTag& order);
bool goLastKey(MethodCall& call, OrderTag& order);

// Positions the order on the exact entry (key, record); returns the record,
// or 0 when the tree holds no such entry.
std::uint32_t findKeyRecord(MethodCall& call, OrderTag& order, const std::uint8_t* key, std::uint32_t record);

enum class SeekResult : int { Found = 0, Following = 2, NotFound = 3 };

// Seeks `length` bytes of `key` in the order's direction (a descending order
// finds the first key in its own direction that begins with them). `key` is
// changed and restored in place for a descending order. Not found and not
// soft leaves the order's record 0.
SeekResult seekKey(MethodCall& call, OrderTag& order, std::uint8_t* key, std::uint16_t length, bool soft);

}  // namespace qf::index
