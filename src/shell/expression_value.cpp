#include "shell/expression_value.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "shell/command_text.h"
#include "shell/expression_cache.h"
#include "shell/program_facts.h"

namespace qf::shell {

namespace {

// Shortest form up to ten decimals, for results no operand gives decimals to.
std::string freeNumber(double value) {
  // Spelled here: C libraries differ in how they print these.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // A double can have 309 digits before the point; with sign, point and ten decimals it still
  // fits.
  char text[400];
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  std::snprintf(text, sizeof text, "%.10f", value);
  std::string t = text;
  while (!t.empty() && t.back() == '0') t.pop_back();
  // 2.5 becomes "2.5000000000" and then "2.5"; 1e-12 becomes "0.0000000000", then "0.", and loses
  // its point here.
  if (!t.empty() && t.back() == '.') t.pop_back();
  return t;
}

// Copies the result out of the task's work buffer, where the next
// evaluation would overwrite it.
bool takeResult(Shell& shell, const VALUE& result, ExpressionValue& out) {
  if (result.payload.pointer == nullptr) return false;
  switch (result.type) {
    case kValueLogical: {
      std::int32_t flag;
      std::memcpy(&flag, result.payload.pointer, sizeof flag);
      out.type = 'L';
      out.logical = flag != 0;
      return true;
    }
    case kValueDouble:
      out.type = 'N';
      std::memcpy(&out.number, result.payload.pointer, sizeof out.number);
      return true;
    default:
      // Dates and texts both arrive as characters, so only the task's result type tells them
      // apart.
      out.type = shell.task().context().resultType == 'D' ? 'D' : 'C';
      out.text.assign(static_cast<const char*>(result.payload.pointer), result.length);
      return true;
  }
}

}  // namespace

bool evaluateExpression(Shell& shell, WORKAREA* wa, const std::string& expression, ExpressionValue& out) {
  out = ExpressionValue{};
  // A number alone needs no program: scripts put a new one in every command.
  if (numericLiteral(expression, out.number)) {
    out.type = 'N';
    out.decimals = literalDecimals(out.number);
    return true;
  }
  std::shared_ptr<const CompiledProgram> program = shell.expressions().find(shell, wa, expandDateLiterals(expression));
  if (program == nullptr) return false;
  if (program->facts().readsItsTable && wa->areaNumber == kScratchArea) {
    shell.printError("no table in use in area " + std::to_string(shell.selectedArea()));
    return false;
  }
  VALUE block = program->block();
  bool ok = shell.methods().dbfEvalBlock(wa, &block) != 0 && takeResult(shell, *wa->resultValue, out);
  out.decimals = program->facts().decimals;
  return ok;
}

std::string showValue(Shell& shell, WORKAREA* wa, const ExpressionValue& value) {
  switch (value.type) {
    case 'L':
      return value.logical ? ".T." : ".F.";
    case 'N': {
      // With two decimals a third shows as "0.33"; with none, as "0.3333333333".
      if (value.decimals <= 0 || !std::isfinite(value.number)) return freeNumber(value.number);
      char text[400];
      std::snprintf(text, sizeof text, "%.*f", value.decimals, value.number);
      return text;
    }
    case 'D': {
      // The driver's own display, month names included.
      ExpressionValue shown;
      // If the driver cannot convert the date, its stored digits are shown instead.
      if (!evaluateExpression(shell, wa, "DTOC(STOD('" + value.text + "'))", shown)) return value.text;
      return shown.text;
    }
    default:
      return value.text;
  }
}

}  // namespace qf::shell
