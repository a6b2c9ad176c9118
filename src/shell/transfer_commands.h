// APPEND FROM: appending the records of another table or of a text file to
// the selected table. APPEND itself (table_commands.cpp) hands its FROM form
// here; COPY TO and COPY STRUCTURE TO are registered in transferCommands().
#pragma once

#include <string>

#include "shell/shell.h"

namespace qf::shell {

// `text` is what follows APPEND FROM.
bool appendFrom(Shell& shell, const std::string& text);

}  // namespace qf::shell
