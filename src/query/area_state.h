// Filter, locate and query state hung on an area.
#pragma once

#include "frame/records.h"

namespace qf::query {

// Frees the area's filter, locate condition and query bitmaps.
void releaseAreaQueryState(DbfArea& area);

}  // namespace qf::query
