// Filters and queries as the other commands use them: SET FILTER and SET
// QUERY (words of SET), the filter shown by STATUS, and counts the driver
// makes itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace qf::shell {

// SET FILTER TO [condition]: none clears it.
bool setFilter(Shell& shell, WORKAREA* wa, const std::string& text);
// SET QUERY TO [condition]: none clears it (and the filter it became).
bool setQuery(Shell& shell, WORKAREA* wa, const std::string& text);
// The area's filter text as the driver reports it (the filter, the query,
// or the controlling order's FOR condition); empty without one.
std::string filterText(Shell& shell, WORKAREA* wa);

// The plan of the query set on the area, in the driver's words.
std::string explainSetQuery(Shell& shell, WORKAREA* wa);

enum class DriverCount { counted, failed, notHere };
// The visible records, or with a condition those of them where it holds,
// counted by the driver (from a query bitmap where the orders answer);
// notHere when the area's own filter or query stands in the way.
DriverCount countInDriver(Shell& shell, WORKAREA* wa, const std::string& condition, long long& counted);
// Runs `work` with the condition as the area's query (or the filter it
// becomes), then takes it away again; notHere as above.
DriverCount withConditionAsQuery(Shell& shell, WORKAREA* wa, const std::string& condition,
                                 const std::function<bool()>& work);

std::vector<Command> queryCommands();

}  // namespace qf::shell
