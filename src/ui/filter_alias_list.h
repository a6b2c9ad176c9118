// The field aliases a host hands the Filter Builder before it opens: one
// driver-owned node per dbfFilterAlias call, in the order given.
#pragma once

#include <string_view>

#include "frame/records.h"

namespace qf::ui {

// Appends a node for `alias` to the area's list, with the type, length and
// decimals of the table's field. False when the field number is not one of
// the table's or memory is lacking; the list is unchanged then.
bool appendFilterAlias(WORKAREA& wa, const DbfArea& table, const FieldAlias& alias);

// Frees every node and empties the list.
void freeFilterAliases(WORKAREA& wa);

// The node whose alias name is `alias` (case ignored), or null.
const FilterAliasNode* findFilterAlias(const WORKAREA& wa, std::string_view alias);

}  // namespace qf::ui
