// FILTER BUILDER: the driver's Filter Builder dialog for the selected area.
// An area with orders open works with queries: the dialog offers its orders
// and sets the query itself. Elsewhere the text it ends with becomes the
// area's filter.
#include <ostream>
#include <string>

#include "shell/command_text.h"
#include "shell/query_commands.h"
#include "shell/shell.h"

namespace qf::shell {

namespace {

// The driver's answer for a method it has not got on this system.
constexpr std::uint16_t kUnsupportedMethod = 6230;

bool filterBuilder(Shell& shell, const CommandLine& line) {
  if (!isKeyword(line.rest, "BUILDER")) {
    shell.printError("FILTER BUILDER");
    return false;
  }
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  bool queries = wa->orderCount > 0;
  wa->queryBuilderSwitch = queries ? 1 : 0;
  wa->builderTitle = nullptr;
  std::string initial = filterText(shell, wa);
  std::uint16_t ended = shell.methods().dbfFilterDlg(wa, 0, initial.empty() ? nullptr : initial.data());
  host::Task& task = shell.task();
  if (!task.errors().empty() && task.errors().front().code == kUnsupportedMethod) {
    task.clearErrors();
    shell.printError("FILTER BUILDER: the dialog needs the Windows build of qorfox");
    return false;
  }
  if (ended != 1) {
    if (shell.printErrors()) return false;
    shell.out() << "Filter Builder cancelled; the filter is unchanged\n";
    return true;
  }
  std::string text = wa->builderText != nullptr ? wa->builderText : "";
  wa->builderText = nullptr;
  if (queries) {
    // The dialog set the query before it ended; one no order answers became
    // a filter, which goes with the query as after SET QUERY.
    if (wa->dbfArea != nullptr && wa->dbfArea->activeBitmap == nullptr) shell.queryFilter(wa) = text;
    shell.out() << "Query set: " << text << '\n';
    return true;
  }
  // As SET FILTER TO text: the word keeps an expression that starts with TO whole.
  if (!setFilter(shell, wa, "TO " + text)) return false;
  if (text.empty()) {
    shell.out() << "Filter removed\n";
  } else {
    shell.out() << "Filter set: " << text << '\n';
  }
  return true;
}

}  // namespace

std::vector<Command> filterBuilderCommands() {
  return {{"FILTER", "FILTER BUILDER",
           "opens the Filter Builder dialog for the selected area (Windows); its expression becomes the area's "
           "query (with orders open) or filter",
           filterBuilder}};
}

}  // namespace qf::shell
