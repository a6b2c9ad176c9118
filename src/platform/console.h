// Whether standard input is a person at a terminal (prompts) or a script,
// and whether standard output goes to one (progress bars).
#pragma once

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qf::platform {

inline bool standardInputIsTerminal() {
#ifdef _WIN32
  return _isatty(0) != 0;
#else
  return isatty(0) != 0;
#endif
}

inline bool standardOutputIsTerminal() {
#ifdef _WIN32
  return _isatty(1) != 0;
#else
  return isatty(1) != 0;
#endif
}

}  // namespace qf::platform
