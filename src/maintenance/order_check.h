// The area's open orders: every page of every open index file against the
// format's rules, and each order's keys against the table's records.
//
// Agreement: a record whose FOR condition holds has exactly one key, its
// own; no other key exists. A unique order keeps only the lowest record of
// each key value. A custom order holds what its user put there, so only its
// keys are checked: each of an existing record, and that record's key.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/prologue.h"
#include "maintenance/integrity_check.h"

namespace qf::maintenance {

// Checks every index file the area has open; the table has `records`
// records. False after a report when a file or record cannot be read or a
// key cannot be evaluated.
bool checkOrders(MethodCall& call, std::int32_t records, std::vector<Problem>& out);

}  // namespace qf::maintenance
