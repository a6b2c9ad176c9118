// Moving in the controlling order's key order: SEEK and the scope of the
// order (SET SCOPE, which the SET command hands here).
#pragma once

#include <string>

#include "shell/shell.h"

namespace qf::shell {

// SET SCOPE TO [low [, high]]: the text after SCOPE.
bool setScope(Shell& shell, const std::string& rest);

}  // namespace qf::shell
