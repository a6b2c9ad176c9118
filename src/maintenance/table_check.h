// The table file's own structure: the header against the file's length and
// the field descriptors, and the repair of the header's record count.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/prologue.h"
#include "maintenance/integrity_check.h"

namespace qf::maintenance {

// What the table file holds, as the checks of the records need it.
struct TableShape {
  std::int32_t storedCount = 0;   // the header's record count
  std::int32_t wholeRecords = 0;  // whole records between the header and the end of the file
};

// Checks the header and the descriptors of the area's table file against
// the file; false when the file cannot be read (nothing else is known then).
bool checkTableHeader(MethodCall& call, const std::string& fileName, TableShape& shape, std::vector<Problem>& out);

// Sets the header's record count to the whole records in the file. Those
// are the records the driver reads (it counts from the file's length), so
// no record is hidden and none is made up. False after a report.
bool repairRecordCount(MethodCall& call, const TableShape& shape);

}  // namespace qf::maintenance
