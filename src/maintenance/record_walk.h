// Every record of the table read into the area's buffer in physical order,
// straight from the file: the checks see each record once, whatever the
// orders, filters or deleted switch would show.
#pragma once

#include <cstdint>

#include "frame/prologue.h"
#include "table/cursor.h"
#include "table/records.h"

namespace qf::maintenance {

// Calls `visit(record)` with the record in the buffer for records 1 to
// `count`; false when a record cannot be read (reported) or `visit` says stop.
template <class Visit>
bool forEachRecord(MethodCall& call, std::int32_t count, Visit&& visit) {
  for (std::int32_t record = 1; record <= count; ++record) {
    table::placeOnRecord(*call.area, record);
    if (table::readRecord(call, record) <= 0) return false;
    if (!visit(record)) return false;
  }
  return true;
}

}  // namespace qf::maintenance
