// Records shown as columns of fields, a header line first: what LIST shows,
// and DISPLAY when it names fields. A column may be a field of another area
// named alias->field, read as that area stands on each record (a related
// child follows its parent).
#pragma once

#include <string>

#include "shell/record_scope.h"
#include "shell/shell.h"

namespace qf::shell {

// The records of `scope` in `wa` with the fields `names` lists (every field
// of `wa` when empty); `command` names the command in errors.
bool listColumns(Shell& shell, WORKAREA* wa, const RecordScope& scope, const std::string& names,
                 const std::string& command);

}  // namespace qf::shell
