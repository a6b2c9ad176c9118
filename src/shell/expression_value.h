// An expression's value as the driver works it out against the current
// record, and as the shell shows it.
#pragma once

#include <string>

#include "shell/shell.h"

namespace qf::shell {

struct ExpressionValue {
  char type = 'U';      // C, N, D or L
  std::string text;     // C: the text; D: "CCYYMMDD", 8 blanks for the empty date
  double number = 0;    // N
  bool logical = false; // L
  int decimals = 0;     // N: the most decimals its numeric fields and literals carry
};

// Evaluates `expression` (date literals {...} read in the task's date format)
// through the driver in `wa`; false after the driver's report, or the
// shell's when the expression needs a table and `wa` is the shell's scratch
// table, which must never show through.
bool evaluateExpression(Shell& shell, WORKAREA* wa, const std::string& expression, ExpressionValue& out);

// The value as `?` prints it: numbers with the decimals their operands carry
// (as many as they need when none do), dates in the task's date format.
std::string showValue(Shell& shell, WORKAREA* wa, const ExpressionValue& value);

}  // namespace qf::shell
