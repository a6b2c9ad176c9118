#include "shell/order_key_fit.h"

namespace qf::shell {

namespace {

const char* typeName(char type) {
  switch (type) {
    case 'C':
      return "character";
    case 'N':
      return "numeric";
    case 'D':
      return "date";
    case 'L':
      return "logical";
    default:
      return "unknown";
  }
}

bool isBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// The date a text reads as, tried as CCYYMMDD and then in the task's date
// format; false when it reads as neither. A text the driver's date reading
// refuses logs a report, which is no error of the command.
bool dateOfText(Shell& shell, WORKAREA* wa, const std::string& text, ExpressionValue& date) {
  if (isBlank(text) || text.find_first_of("'\"") != std::string::npos) return false;
  bool digits = text.size() == 8 && text.find_first_not_of("0123456789") == std::string::npos;
  ExpressionValue read;
  bool ok = false;
  if (digits && evaluateExpression(shell, wa, "DTOS(STOD('" + text + "'))", read) && read.text == text) {
    ok = evaluateExpression(shell, wa, "STOD('" + text + "')", date);
  } else if (!digits) {
    ok = evaluateExpression(shell, wa, "CTOD('" + text + "')", date);
  }
  shell.task().clearErrors();
  return ok && date.type == 'D' && !isBlank(date.text);
}

}  // namespace

char controllingKeyType(Shell& shell, WORKAREA* wa) {
  char key[512] = {};
  if (!shell.methods().dbfOrderInfo(wa, 2, key)) return 0;
  ExpressionValue value;
  if (!evaluateExpression(shell, wa, key, value)) return 0;
  return value.type;
}

bool fitToKey(Shell& shell, WORKAREA* wa, char keyType, const std::string& what, ExpressionValue& value) {
  if (value.type == keyType) return true;
  ExpressionValue date;
  if (keyType == 'D' && value.type == 'C' && dateOfText(shell, wa, value.text, date)) {
    value = date;
    return true;
  }
  shell.printError(what + ": a " + typeName(value.type) + " value does not fit the " + typeName(keyType) +
                   " key of the controlling order");
  return false;
}

}  // namespace qf::shell
