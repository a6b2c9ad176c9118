// COUNT and SUM: totals over the records in scope (every record by default).
#include <cstdio>
#include <memory>
#include <ostream>

#include "shell/command_text.h"
#include "shell/compiled_expression.h"
#include "shell/field_access.h"
#include "shell/query_commands.h"
#include "shell/record_scope.h"
#include "shell/shell.h"

namespace qf::shell {

namespace {

// Decimals a total shows: a numeric field's own, else two, the usual default
// for computed numbers at a dot prompt.
int decimalsOf(Shell& shell, WORKAREA* wa, const std::string& expression) {
  FieldInfo field;
  // The field details count only after findField succeeds. A numeric field with 3 decimals shows
  // its total with 3; a character field, or an expression that findField does not resolve, shows
  // 2.
  if (findField(shell, wa, expression, field) && (field.type == 'N' || field.type == 'F')) return field.decimals;
  return 2;
}

bool count(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  RecordScope scope;
  std::string rest;
  if (!parseScope(shell, "COUNT", line.rest, RecordScope::Reach::all, scope, rest)) return false;
  if (!rest.empty()) {
    shell.printError("COUNT: a scope and FOR and WHILE conditions, not " + rest);
    return false;
  }
  long long counted = 0;
  // Over every record the driver counts, from a query bitmap where the
  // orders answer the condition.
  DriverCount inDriver = DriverCount::notHere;
  if (scope.reach == RecordScope::Reach::all && scope.whileCondition.empty()) {
    inDriver = countInDriver(shell, wa, scope.forCondition, counted);
    if (inDriver == DriverCount::failed) return false;
  }
  if (inDriver == DriverCount::notHere && !forEachInScope(shell, wa, scope, [&] { return ++counted, true; })) {
    return false;
  }
  shell.out() << counted << '\n';
  return true;
}

bool sum(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  RecordScope scope;
  std::string rest;
  if (!parseScope(shell, "SUM", line.rest, RecordScope::Reach::all, scope, rest)) return false;
  std::vector<std::string> items = splitList(rest);
  if (items.empty()) {
    shell.printError("SUM expression [, expression ...] [scope] [FOR c] [WHILE c]");
    return false;
  }
  std::vector<std::unique_ptr<CompiledExpression>> expressions;
  for (const std::string& item : items) {
    expressions.push_back(std::make_unique<CompiledExpression>(shell, wa));
    if (!expressions.back()->compile(item)) return false;
  }
  std::vector<double> totals(items.size(), 0.0);
  auto add = [&] {
    for (std::size_t i = 0; i < expressions.size(); ++i) {
      double value = 0;
      if (!expressions[i]->number(value)) return false;
      totals[i] += value;
    }
    return true;
  };
  // Over every record the FOR condition becomes a query for the walk, so
  // that the orders answer it where they can.
  DriverCount inDriver = DriverCount::notHere;
  if (scope.reach == RecordScope::Reach::all && scope.whileCondition.empty() && !scope.forCondition.empty()) {
    RecordScope all = scope;
    all.forCondition.clear();
    inDriver = withConditionAsQuery(shell, wa, scope.forCondition, [&] { return forEachInScope(shell, wa, all, add); });
    if (inDriver == DriverCount::failed) return false;
  }
  if (inDriver == DriverCount::notHere && !forEachInScope(shell, wa, scope, add)) return false;
  std::string shown;
  for (std::size_t i = 0; i < items.size(); ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimalsOf(shell, wa, items[i]), totals[i]);
    shown += (i > 0 ? " " : "") + std::string(text);
  }
  shell.out() << shown << '\n';
  return true;
}

}  // namespace

std::vector<Command> totalCommands() {
  return {
      {"COUNT", "COUNT [scope] [FOR c] [WHILE c]", "prints how many records are in scope (all by default)", count},
      {"SUM", "SUM expr [, expr ...] [scope] [FOR c] [WHILE c]", "prints the totals of numbers over the records",
       sum},
  };
}

}  // namespace qf::shell
