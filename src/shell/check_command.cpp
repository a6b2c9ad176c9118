// CHECK [REPAIR]: the driver's integrity check of the selected table, its
// memo file and its open orders, each problem on a line of its own, then
// the count. Damage that remains (after REPAIR: anything it could not mend)
// fails the command, so that a script's exit status tells; warnings alone
// do not.
#include <ostream>
#include <string>

#include "frame/check_entry.h"
#include "shell/command_text.h"
#include "shell/shell.h"

namespace qf::shell {

namespace {

constexpr const char* kUsage = "CHECK [REPAIR]";

// Travels through the driver as an untyped context pointer. It lives on the stack of check, so the
// driver may use it only during that call.
struct CheckOutput {
  std::ostream& out;
  std::size_t problems = 0;
  std::size_t warnings = 0;
  std::size_t unrepaired = 0;

  // Static, because the driver takes a plain function pointer. Lines are printed as they arrive; a
  // repaired line changes no counter, and a line of unknown kind is dropped silently.
  static void QF_CALL receive(void* context, const CheckLine* line) {
    auto* output = static_cast<CheckOutput*>(context);
    switch (line->kind) {
      case kCheckProblem:
        ++output->problems;
        output->out << line->line << '\n';
        break;
      case kCheckWarning:
        ++output->warnings;
        output->out << "warning: " << line->line << '\n';
        break;
      case kCheckRepaired:
        output->out << "repaired: " << line->line << '\n';
        break;
      case kCheckUnrepaired:
        ++output->unrepaired;
        output->out << "not repaired: " << line->line << '\n';
        break;
      default:
        break;
    }
  }
};

// Adds an s except for exactly one: "0 problems", "1 problem", "2 problems".
std::string counted(std::size_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

bool check(Shell& shell, const CommandLine& command) {
  const std::string rest = upperCase(trim(command.rest));
  if (!rest.empty() && !isKeyword(rest, "REPAIR")) {
    shell.printError("usage: " + std::string(kUsage));
    return false;
  }
  auto entry = shell.engine().driver().entryPoints().checkArea;
  if (entry == nullptr) {
    shell.printError("CHECK: the driver has no integrity check");
    return false;
  }
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  CheckOutput output{shell.out()};
  if (entry(wa, rest.empty() ? 0 : 1, &CheckOutput::receive, &output) == 0) return false;
  std::string summary = output.problems == 0 ? "no problems found" : counted(output.problems, "problem") + " found";
  if (output.warnings > 0) summary += " (" + counted(output.warnings, "warning") + ")";
  shell.out() << summary << '\n';
  return output.problems == 0 && output.unrepaired == 0;
}

}  // namespace

std::vector<Command> checkCommands() {
  return {
      {"CHECK", kUsage,
       "checks the table, its memo file and its open orders; REPAIR fixes the record count and rebuilds the orders",
       check},
  };
}

}  // namespace qf::shell
