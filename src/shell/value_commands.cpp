// Commands on values: replacing fields, printing values and expressions, and
// the compiled form of an expression.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <ostream>
#include <sstream>

#include "expr/program_listing.h"
#include "shell/command_text.h"
#include "shell/field_access.h"
#include "shell/record_scope.h"
#include "shell/shell.h"

namespace qf::shell {

namespace {

std::string showNumber(double value) {
  if (std::isnan(value)) return "NaN";
  char text[64];
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else {
    std::snprintf(text, sizeof text, "%.10f", value);
    std::string t = text;
    while (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t;
  }
  return text;
}

struct Shown {
  char type = 'U';
  std::string text;
};

bool evaluateOnce(Shell& shell, WORKAREA* wa, const std::string& expression, Shown& out);

// Evaluates an expression through the driver; false after its report. A date
// is shown the way the driver displays dates (the task's format, month names
// included).
bool evaluate(Shell& shell, WORKAREA* wa, const std::string& expression, Shown& out) {
  if (!evaluateOnce(shell, wa, expression, out)) return false;
  if (out.type != 'D') return true;
  Shown display;
  if (!evaluateOnce(shell, wa, "DTOC(" + expression + ")", display)) return false;
  out.text = display.text;
  return true;
}

bool evaluateOnce(Shell& shell, WORKAREA* wa, const std::string& expression, Shown& out) {
  const DriverMethodTable& m = shell.methods();
  if (!m.dbfCompile(wa, expression.c_str())) return false;
  VALUE block = *wa->resultValue;
  bool ok = m.dbfEvalBlock(wa, &block) != 0;
  const VALUE result = *wa->resultValue;
  if (ok && result.payload.pointer != nullptr) {
    char letter = static_cast<char>(shell.task().context().resultType);
    switch (result.type) {
      case kValueLogical:
        out.type = 'L';
        out.text = *static_cast<const std::int32_t*>(result.payload.pointer) ? ".T." : ".F.";
        break;
      case kValueDouble: {
        double number;
        std::memcpy(&number, result.payload.pointer, sizeof number);
        out.type = 'N';
        out.text = showNumber(number);
        break;
      }
      default:
        out.type = letter == 'D' ? 'D' : 'C';
        out.text.assign(static_cast<const char*>(result.payload.pointer), result.length);
        break;
    }
  }
  host::releaseBlock(block.payload.pointer);
  return ok;
}

// A field of the selected table, or an expression.
bool valueOf(Shell& shell, const std::string& item, Shown& out) {
  WORKAREA* wa = shell.area(false);
  FieldInfo field;
  if (wa != nullptr && wa->dbfArea != nullptr && findField(shell, wa, item, field)) {
    out.type = field.type;
    out.text = showField(shell, wa, field);
    return true;
  }
  WORKAREA* place = shell.expressionArea();
  bool ok = place != nullptr && evaluate(shell, place, item, out);
  shell.select(shell.selectedArea());
  return ok;
}

bool compile(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.expressionArea();
  bool ok = wa != nullptr && shell.methods().dbfCompile(wa, line.rest.c_str());
  if (ok) {
    auto* block = static_cast<std::uint8_t*>(wa->resultValue->payload.pointer);
    for (const std::string& text : expr::listProgram(block, host::blockSize(block))) shell.out() << text << '\n';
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

struct Assignment {
  FieldInfo field;
  std::string value;  // as typed
};

// The assignment list of REPLACE, its fields looked up once for every record.
bool parseAssignments(Shell& shell, WORKAREA* wa, const std::string& text, std::vector<Assignment>& out) {
  for (const std::string& assignment : splitList(text)) {
    std::size_t with = upperCase(assignment).find(" WITH ");
    if (with == std::string::npos) {
      shell.printError("REPLACE field WITH value [, field WITH value ...] [scope] [FOR cond] [WHILE cond]");
      return false;
    }
    Assignment parsed;
    std::string name = trim(assignment.substr(0, with));
    if (!findField(shell, wa, name, parsed.field)) {
      shell.printError("REPLACE: no field " + name);
      return false;
    }
    parsed.value = trim(assignment.substr(with + 6));
    out.push_back(parsed);
  }
  if (out.empty()) {
    shell.printError("REPLACE field WITH value [, field WITH value ...] [scope] [FOR cond] [WHILE cond]");
    return false;
  }
  return true;
}

// The assignments on the current record.
bool replaceInRecord(Shell& shell, WORKAREA* wa, const std::vector<Assignment>& assignments) {
  for (const Assignment& assignment : assignments) {
    const FieldInfo& field = assignment.field;
    const std::string& value = assignment.value;
    std::string text = literalText(value);
    bool quoted = text.size() != value.size();
    // Anything but a plain literal is an expression for the driver to evaluate.
    Shown evaluated;
    bool literal = quoted || field.type == 'L' || field.type == 'N' || field.type == 'F' || field.type == 'D';
    if (!literal) {
      text = value;
    } else if (field.type == 'N' || field.type == 'F') {
      char* end = nullptr;
      std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0') {
        if (!evaluate(shell, wa, value, evaluated)) return false;
        text = evaluated.text;
      }
    }
    std::string error;
    if (!putField(shell, wa, field, text, error)) {
      if (!error.empty()) shell.printError("REPLACE: " + error);
      return false;
    }
  }
  return true;
}

bool replace(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  RecordScope scope;
  std::string text;
  std::vector<Assignment> assignments;
  if (!parseScope(shell, "REPLACE", line.rest, RecordScope::Reach::current, scope, text) ||
      !parseAssignments(shell, wa, text, assignments)) {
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
