// FILTER BUILDER: the driver's Filter Builder dialog for the selected area.
// An area with orders open works with queries: the dialog offers its orders
// and sets the query itself. Elsewhere the text it ends with becomes the
// area's filter.
#include <ostream>
#include <string>

#include "shell/command_text.h"
#include "shell/shell.h"

namespace qf::shell {

namespace {

// The driver's answer for a method it has not got on this system.
constexpr std::uint16_t kUnsupportedMethod = 6230;

std::string currentFilter(Shell& shell, WORKAREA* wa) {
  char text[1024] = {};
  if (!shell.methods().dbfFilterText(wa, text)) return {};
  return text;
}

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
  std::string initial = currentFilter(shell, wa);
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
    // The dialog set the query before it ended.
    shell.out() << "Query set: " << text << '\n';
    return true;
  }
  task.select(wa->areaNumber);
  HostServiceTable& services = shell.engine().services();
  if (services.setFilter(text.empty() ? nullptr : text.c_str()) == 0) return false;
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
