// The query commands: SET FILTER, SET QUERY, TEST QUERY, LOCATE and
// CONTINUE, and the counts the driver makes from them. A query the orders
// cannot bound becomes a filter through the host, so the shell tells the
// two apart by the text the driver reports for the area.
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "host/driver_module.h"
#include "host/task.h"
#include "shell/command_text.h"
#include "shell/query_commands.h"
#include "shell/record_scope.h"
#include "shell/shell.h"

namespace qf::shell {

namespace {

constexpr std::uint32_t kPlanSize = 8192;

// The value borrows the text's bytes, so the string must outlive the driver call that gets it; a
// temporary would leave the pointer dangling. A length past 65535 is capped to fit the 16-bit
// field.
VALUE textValue(const std::string& text) {
  VALUE value{};
  value.type = kValueText;
  value.length = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF));
  value.payload.pointer = const_cast<char*>(text.c_str());
  return value;
}

// What follows "TO" (or the whole text when it does not start with it).
std::string afterTo(const std::string& text) {
  std::string t = trim(text);
  // The blank after TO matters: "TOTAL > 5" begins with the same two letters but has a T in third
  // place, so it is kept whole as a condition.
  if (t.size() >= 2 && isKeyword(t.substr(0, 2), "TO") && (t.size() == 2 || t[2] == ' ' || t[2] == '\t')) {
    return trim(t.substr(2));
  }
  return t;
}

std::string explain(Shell& shell, WORKAREA* wa, const char* expression) {
  auto entry = shell.engine().driver().entryPoints().explainQuery;
  if (entry == nullptr) return "the driver does not explain its queries\n";
  std::string plan(kPlanSize, '\0');
  entry(wa, expression, plan.data(), kPlanSize);
  plan.resize(std::strlen(plan.c_str()));
  return plan;
}

// Shared by LOCATE and CONTINUE, which differ in the condition and options they pass. The driver
// leaves the record number in result, 0 when nothing matched; that still counts as success, and
// only a refused call gives false.
bool locate(Shell& shell, WORKAREA* wa, const std::string& condition, std::uint16_t options) {
  VALUE compiled{};
  VALUE text = textValue(condition);
  VALUE result{};
  result.payload.integer = 0;
  VALUE optionValue{};
  std::memcpy(optionValue.payload.bytes, &options, sizeof options);
  DBSCOPEINFO info{};
  info.compiled = &compiled;
  info.text = &text;
  info.result = &result;
  info.options = &optionValue;
  if (shell.methods().dbfSetLocate(wa, &info) == 0) return false;
  if (result.payload.integer == 0) {
    shell.out() << "End of LOCATE scope\n";
  } else {
    shell.methods().dbfGo(wa, static_cast<std::uint32_t>(result.payload.integer));
    shell.out() << "Record = " << result.payload.integer << '\n';
  }
  return true;
}

bool locateCommand(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  RecordScope scope;
  std::string rest;
  if (!parseScope(shell, "LOCATE", line.rest, RecordScope::Reach::all, scope, rest)) return false;
  // parseScope also accepts WHILE, NEXT and RECORD, which other commands take, so they are refused
  // here, as are leftover words and a missing FOR.
  if (scope.forCondition.empty() || !rest.empty() || !scope.whileCondition.empty() ||
      (scope.reach != RecordScope::Reach::all && scope.reach != RecordScope::Reach::rest)) {
    shell.printError("LOCATE [ALL | REST] FOR condition");
    return false;
  }
  // Only ALL goes to the top first, and a FOR without either word counts as ALL. REST leaves the
  // area where it stands.
  if (scope.reach == RecordScope::Reach::all && !goToEdge(shell, wa, true)) return false;
  return locate(shell, wa, scope.forCondition, kLocateForward | kLocateNewCondition);
}

bool continueCommand(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  if (!line.rest.empty()) {
    shell.printError("CONTINUE takes nothing");
    return false;
  }
  return locate(shell, wa, "", kLocateForward | kLocateContinue);
}

bool testQuery(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  std::string rest = trim(line.rest);
  if (rest.size() < 5 || !isKeyword(rest.substr(0, 5), "QUERY")) {
    shell.printError("TEST QUERY condition");
    return false;
  }
  std::string condition = trim(rest.substr(5));
  if (condition.empty()) {
    // The query set now.
    shell.out() << explain(shell, wa, nullptr);
    return true;
  }
  // explain gives back text whether or not the driver refused the condition, so a change in the
  // number of reports is what tells failure, and the plan is then not printed.
  const std::size_t reports = shell.task().errors().size();
  std::string plan = explain(shell, wa, condition.c_str());
  if (shell.task().errors().size() != reports) return false;
  shell.out() << plan;
  return true;
}

}  // namespace

std::string explainSetQuery(Shell& shell, WORKAREA* wa) { return explain(shell, wa, nullptr); }

std::string filterText(Shell& shell, WORKAREA* wa) {
  char text[4096] = {};
  shell.methods().dbfFilterText(wa, text);
  return text;
}

bool setFilter(Shell& shell, WORKAREA* wa, const std::string& text) {
  std::string condition = afterTo(text);
  if (condition.empty()) return shell.methods().dbfClearFilter(wa) != 0;
  VALUE compiled{};
  VALUE value = textValue(condition);
  DBFILTERINFO info{&compiled, &value};
  return shell.methods().dbfSetFilter(wa, &info) != 0;
}

bool setQuery(Shell& shell, WORKAREA* wa, const std::string& text) {
  std::string condition = afterTo(text);
  const DriverMethodTable& m = shell.methods();
  // A filter is taken for the last query's only when no bitmap is active and its text equals the
  // one remembered for the area. If AGE > 30 fell back and the driver still reports that text, SET
  // QUERY TO clears the filter; one with another text stays.
  if (wa->dbfArea != nullptr && wa->dbfArea->activeBitmap == nullptr && wa->dbfArea->filterText != nullptr &&
      shell.queryFilter(wa) == filterText(shell, wa)) {
    // The last query fell back to a filter: it goes with the query.
    m.dbfClearFilter(wa);
  }
  // Forgotten before the driver is asked, so that a refused condition leaves no old text for a
  // later filter to match by chance.
  shell.queryFilter(wa).clear();
  if (condition.empty()) return m.dbfClearQuery(wa) != 0;
  if (m.dbfSetQuery(wa, condition.c_str()) == 0) return false;
  // Success without a bitmap means the condition became a filter; its text is kept so that the
  // next SET QUERY can recognize it.
  if (wa->dbfArea != nullptr && wa->dbfArea->activeBitmap == nullptr) shell.queryFilter(wa) = condition;
  return true;
}

DriverCount withConditionAsQuery(Shell& shell, WORKAREA* wa, const std::string& condition,
                                 const std::function<bool()>& work) {
  const DriverMethodTable& m = shell.methods();
  const DbfArea* area = wa->dbfArea;
  // Without a condition nothing is set or taken away: the work runs under whatever filter or query
  // the area has, and notHere cannot come back.
  if (condition.empty()) return work() ? DriverCount::counted : DriverCount::failed;
  // Only an area with neither query nor filter of its own lends them.
  if (area == nullptr || area->activeBitmap != nullptr || area->filterText != nullptr) return DriverCount::notHere;
  if (m.dbfSetQuery(wa, condition.c_str()) == 0) return DriverCount::failed;
  // Read before the work runs, while the area is as dbfSetQuery left it. It decides whether a
  // filter is cleared along with the query, which happens even when the work fails.
  const bool fellBack = area->activeBitmap == nullptr;
  bool ok = work();
  if (fellBack) m.dbfClearFilter(wa);
  m.dbfClearQuery(wa);
  return ok ? DriverCount::counted : DriverCount::failed;
}

DriverCount countInDriver(Shell& shell, WORKAREA* wa, const std::string& condition, long long& counted) {
  return withConditionAsQuery(shell, wa, condition, [&] {
    std::int32_t count = 1;  // as the user sees it
    if (shell.methods().dbfQueryCount(wa, &count) == 0) return false;
    // Written only on success: after failed or notHere the caller's variable keeps its old value.
    counted = count;
    return true;
  });
}

std::vector<Command> queryCommands() {
  return {
      {"LOCATE", "LOCATE [ALL | REST] FOR condition", "goes to the first visible record where the condition holds",
       locateCommand},
      {"CONTINUE", "CONTINUE", "goes on to the next record where the LOCATE condition holds", continueCommand},
      {"TEST", "TEST QUERY [condition]",
       "explains how a query would run: the orders and key ranges it uses and what is left to the records",
       testQuery},
  };
}

}  // namespace qf::shell
