// How wide a line the shell may print: the terminal's width when standard
// output is one, 80 columns otherwise (a file or a pipe keeps no width).
#pragma once

#include <cstddef>

namespace qf::shell {

std::size_t terminalColumns();

}  // namespace qf::shell
