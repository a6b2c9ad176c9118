#include "shell/navigation_commands.h"

#include <charconv>
#include <cmath>

#include "shell/command_text.h"
#include "shell/expression_value.h"
#include "shell/order_key_fit.h"

namespace qf::shell {

namespace {

// A value as the driver reads seek and scope texts: character values as
// they are, numbers in decimal, dates as "CCYYMMDD", logicals as T or F. The
// driver turns the text into the order's key with its own key rules.
bool keyText(Shell& shell, const ExpressionValue& value, std::string& out) {
  switch (value.type) {
    case 'C':
    case 'D':
      out = value.text;
      return true;
    case 'L':
      out = value.logical ? "T" : "F";
      return true;
    case 'N': {
      if (!std::isfinite(value.number)) break;
      // Fixed-point digits: the driver's number reading takes no exponent.
      // (to_chars writes what printf's "%.15f" does, without its cost.)
      char text[400];
      auto written = std::to_chars(text, text + sizeof text, value.number, std::chars_format::fixed, 15);
      if (written.ec != std::errc{}) break;
      out.assign(text, written.ptr);
      while (out.back() == '0') out.pop_back();
      if (out.back() == '.') out.pop_back();
      return true;
    }
    default:
      break;
  }
  shell.printError("no key can be made of that value");
  return false;
}

// The value of `expression` as key text, when it fits the controlling
// order's key type (`keyType`); `what` names the command in the error.
bool evaluateKeyText(Shell& shell, WORKAREA* wa, const std::string& expression, char keyType, const std::string& what,
                     std::string& out) {
  ExpressionValue value;
  return evaluateExpression(shell, wa, expression, value) && fitToKey(shell, wa, keyType, what, value) &&
         keyText(shell, value, out);
}

// The number starts at 0, so an order query that writes nothing counts as no order.
bool hasControllingOrder(Shell& shell, WORKAREA* wa, const char* command) {
  std::uint16_t number = 0;
  shell.methods().dbfOrderInfo(wa, 1, &number);
  if (number != 0) return true;
  shell.printError(std::string(command) + ": no order controls the table (SET ORDER TO)");
  return false;
}

// SEEK value [SOFT]: SOFT seeks as SET SOFTSEEK ON does, for this seek.
bool seek(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  std::string expression = line.rest;
  bool soft = false;
  // SOFT as the last word outside quotes, after a value.
  std::size_t last = std::string::npos;
  for (std::size_t at = findKeyword(expression, "SOFT"); at != std::string::npos;
       at = findKeyword(expression, "SOFT", at + 1)) {
    last = at;
  }
  if (last != std::string::npos && last > 0 && trim(expression.substr(last)).size() == 4) {
    soft = true;
    expression = trim(expression.substr(0, last));
  }
  if (expression.empty()) {
    shell.printError("SEEK value [SOFT]");
    return false;
  }
  if (!hasControllingOrder(shell, wa, "SEEK")) return false;
  char keyType = controllingKeyType(shell, wa);
  std::string text;
  if (keyType == 0 || !evaluateKeyText(shell, wa, expression, keyType, "SEEK", text)) return false;
  VALUE value{};
  value.type = kValueText;
  value.length = static_cast<std::uint16_t>(text.size());
  value.payload.pointer = text.data();
  TaskContext& task = shell.task().context();
  std::int32_t softSwitch = task.softSeek;
  if (soft) task.softSeek = 1;
  std::uint16_t done = shell.methods().dbfSeek(wa, task.softSeek, &value);
  task.softSeek = softSwitch;
  return done != 0;
}

}  // namespace

bool setScope(Shell& shell, const std::string& rest) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  std::vector<std::string> words = splitWords(rest);
  if (words.empty() || upperCase(words[0]) != "TO") {
    shell.printError("SET SCOPE TO [low [, high]]");
    return false;
  }
  std::string bounds = trim(trim(rest).substr(2));
  if (!hasControllingOrder(shell, wa, "SET SCOPE")) return false;
  if (bounds.empty()) return shell.methods().dbfClearScope(wa) != 0;
  std::vector<std::string> parts = splitList(bounds);
  if (parts.size() > 2 || trim(parts[0]).empty() || (parts.size() == 2 && trim(parts[1]).empty())) {
    shell.printError("SET SCOPE TO [low [, high]]");
    return false;
  }
  // Both bounds are checked before the driver hears of either: a refused
  // bound leaves the scope there was.
  char keyType = controllingKeyType(shell, wa);
  if (keyType == 0) return false;
  std::string low, high;
  if (!evaluateKeyText(shell, wa, parts[0], keyType, "SET SCOPE", low)) return false;
  if (parts.size() == 2 && !evaluateKeyText(shell, wa, parts[1], keyType, "SET SCOPE", high)) return false;
  DBSCOPE scope{low.data(), parts.size() == 2 ? high.c_str() : nullptr};
  if (shell.methods().dbfSetScope(wa, &scope)) return true;
  if (!shell.printErrors()) shell.printError("SET SCOPE: the bounds are set, but no scope condition could be made of the order's key");
  return false;
}

std::vector<Command> navigationCommands() {
  return {
      {"SEEK", "SEEK value [SOFT]",
       "goes to the first record whose key in the controlling order begins with the value", seek},
  };
}

}  // namespace qf::shell
