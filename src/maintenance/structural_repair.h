// CHECK and CHECK REPAIR of a table whose structural index did not open:
// what the check says of it, and how a repair makes the table whole again.
//
// A missing index took its tag definitions with it: the repair strikes the
// index from the table's header (the flag at byte 28) and says that INDEX
// ON makes the tags again. A damaged one is read for what it still holds
// (the tag directory and each tag's header, every byte bounded); it is kept
// beside the table under another name and every tag whose definition could
// be read is built into a new structural index; the tags that could not
// be are named. Either way the area takes writes again.
#pragma once

#include <vector>

#include "frame/prologue.h"
#include "maintenance/integrity_check.h"

namespace qf::maintenance {

// Adds the problem of a structural index that is missing, damaged or
// could not be opened when the table opened.
void findStructuralIndexProblem(MethodCall& call, std::vector<Problem>& problems);

// Mends it as above. False after a report when the table's header could
// not be written; a tag that cannot be made again is a line of the report.
bool repairStructuralIndex(MethodCall& call, CheckReport& report);

}  // namespace qf::maintenance
