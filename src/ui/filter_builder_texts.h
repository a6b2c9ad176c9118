// The Filter Builder's fixed texts: the function list with its help texts,
// the help texts of the other controls and the status texts of its results.
#pragma once

#include <array>

namespace qf::ui {

struct FunctionRow {
  const char* row;    // as listed and inserted
  const char* help;
};
extern const std::array<FunctionRow, 24> kFunctionRows;

// The help text of control `id`; the field list's depends on whether the
// host gave aliases. Null for a control without one.
const char* controlHelpText(int id, bool withAliases);

inline constexpr char kExpressionHelp[] = "Filter expression entry box";
inline constexpr char kCreatingBitmap[] = "creating query bitmap...";
inline constexpr char kRecordsFound[] = " records found";
inline constexpr char kNoFilterSet[] = "Error. No filter set.";
inline constexpr char kTitlePrefix[] = "Filter Builder: ";

// The status text of an optimisation test's answer (0, 1 or 2).
const char* optimizabilityText(int answer);

}  // namespace qf::ui
