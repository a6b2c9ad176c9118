// Commands on values: replacing fields, printing values and expressions, and
// the compiled form of an expression.
#include <ostream>

#include "expr/program_listing.h"
#include "shell/command_text.h"
#include "shell/expression_value.h"
#include "shell/field_access.h"
#include "shell/field_assignment.h"
#include "shell/record_scope.h"
#include "shell/shell.h"

namespace qf::shell {

namespace {

struct Shown {
  char type = 'U';
  std::string text;
};

// A field of the selected table as LIST shows it, or an expression.
bool valueOf(Shell& shell, const std::string& item, Shown& out) {
  WORKAREA* wa = shell.area(false);
  FieldInfo field;
  if (wa != nullptr && wa->dbfArea != nullptr && findField(shell, wa, item, field)) {
    out.type = field.type;
    out.text = showField(shell, wa, field);
    // A variable field holds a value of its own type: the driver says which.
    ExpressionValue typed;
    if (field.type == 'V' && evaluateExpression(shell, wa, item, typed)) out.type = typed.type;
    return true;
  }
  WORKAREA* place = shell.expressionArea();
  ExpressionValue value;
  bool ok = place != nullptr && evaluateExpression(shell, place, item, value);
  if (ok) {
    out.type = value.type;
    out.text = showValue(shell, place, value);
  }
  shell.select(shell.selectedArea());
  return ok;
}

bool compile(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.expressionArea();
  bool ok = wa != nullptr && shell.methods().dbfCompile(wa, expandDateLiterals(line.rest).c_str());
  if (ok) {
    auto* block = static_cast<std::uint8_t*>(wa->resultValue->payload.pointer);
    for (std::string text : expr::listProgram(block, host::blockSize(block))) {
      // Without a table the shell compiles in its own scratch area: say so
      // rather than show a number the user never chose.
      if (wa->areaNumber == kScratchArea && text.rfind("area ", 0) == 0) text += " (no table is open: the shell's own)";
      shell.out() << text << '\n';
    }
    host::releaseBlock(block);
  }
  shell.select(shell.selectedArea());
  return ok;
}

bool print(Shell& shell, const CommandLine& line, bool withTypes) {
  std::vector<std::string> items = splitList(line.rest);
  std::string output;
  bool ok = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Shown shown;
    if (!valueOf(shell, items[i], shown)) {
      ok = false;
      continue;
    }
    if (i > 0) output += withTypes ? "\n" : " ";
    output += withTypes ? std::string(1, shown.type) + " " + std::to_string(shown.text.size()) + " " + shown.text
                        : shown.text;
  }
  if (ok) shell.out() << output << '\n';
  return ok;
}

bool replace(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  RecordScope scope;
  std::string text;
  if (!parseScope(shell, "REPLACE", line.rest, RecordScope::Reach::current, scope, text)) return false;
  // Parsed once; each record in scope gets the same assignments.
  std::vector<Assignment> assignments;
  std::string error;
  if (!parseAssignments(shell, wa, text, assignments, error)) {
    shell.printError(error);
    return false;
  }
  return changeInScope(shell, wa, scope, [&] { return replaceInRecord(shell, wa, assignments); });
}

}  // namespace

std::vector<Command> valueCommands() {
  return {
      {"REPLACE", "REPLACE field WITH value [, ...] [scope] [FOR c] [WHILE c]",
       "changes fields of the current record, or of the records in scope", replace},
      {"?", "? value [, value ...]", "prints fields or expressions",
       [](Shell& shell, const CommandLine& line) { return print(shell, line, false); }},
      {"EVAL", "EVAL value [, value ...]", "prints each value with its type letter and length",
       [](Shell& shell, const CommandLine& line) { return print(shell, line, true); }},
      {"COMPILE", "COMPILE expression", "shows the compiled program item by item", compile},
  };
}

}  // namespace qf::shell
