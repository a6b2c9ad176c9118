// Whether a value fits the controlling order's key: SEEK and SET SCOPE hand
// the driver their values as text, which the driver reads by the order's key
// type whatever the value was (a text seeks 0 in a numeric order), so the
// shell holds a value of another type back before the driver sees it.
#pragma once

#include "shell/expression_value.h"

namespace qf::shell {

// The type letter (C, N, D or L) of the controlling order's key, as its key
// expression gives on the current record; 0 after a printed or logged error.
char controllingKeyType(Shell& shell, WORKAREA* wa);

// True when `value` fits a key of type `keyType`; a character value that
// reads as a date (CCYYMMDD, or in the task's date format) fits a date key
// and becomes that date. Otherwise prints "`what`: a <type> value does not
// fit the <type> key of the controlling order" and gives false.
bool fitToKey(Shell& shell, WORKAREA* wa, char keyType, const std::string& what, ExpressionValue& value);

}  // namespace qf::shell
