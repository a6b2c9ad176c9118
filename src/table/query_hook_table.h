// The query state an area carries (filter, locate condition, query bitmaps,
// relations) as the table routines see it: kept current as records change
// and given back when the table closes. The query layer registers its
// routines (query/area_state.cpp); the defaults are those of an area without
// any, where each call has nothing to do.
#pragma once

#include "frame/prologue.h"

namespace qf::table {

struct QueryHooks {
  // Re-evaluates the query expression on the record and sets its bits.
  void (*updateQueryBits)(MethodCall& call) = [](MethodCall&) {};
  // Frees the area's filter, locate condition and query bitmaps.
  void (*releaseAreaQueryState)(DbfArea& area) = [](DbfArea&) {};
  // Ends every relation in which `parent` is the parent (before a close).
  void (*releaseParentRelations)(WORKAREA* parent) = [](WORKAREA*) {};
};

inline constinit QueryHooks queryHooks{};

}  // namespace qf::table
