// SET RELATION: the selected area related to child areas, through the host's
// relation graph; STATUS lists the relations of the selected area.
#pragma once

#include <cstdint>

#include "shell/shell.h"

namespace qf::shell {

// One line per relation of `area`: "Relation n: expression INTO alias".
void printRelations(Shell& shell, std::uint16_t area);

}  // namespace qf::shell
