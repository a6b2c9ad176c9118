// Filter, locate and query state hung on an area. With releaseParentRelations
// (query/relations.h) these answer the table's query hooks
// (table/query_hook_table.h), registered at start-up.
#pragma once

#include "frame/prologue.h"

namespace qf::query {

// Re-evaluates the query expression on the current record and sets or
// clears its bit in both bitmaps (query_methods.cpp).
void updateQueryBits(MethodCall& call);
// Frees the area's filter, locate condition and query bitmaps.
void releaseAreaQueryState(DbfArea& area);

}  // namespace qf::query
