// REPLACE's work on one record: the assignment list parsed once, then each
// value worked out by the driver, checked against its field's type and size,
// and stored through dbfPutValue.
#pragma once

#include <string>
#include <vector>

#include "shell/expression_value.h"
#include "shell/field_access.h"

namespace qf::shell {

struct Assignment {
  FieldInfo field;
  std::string expression;
};

// Reads "field WITH expression [, field WITH expression ...]" against the
// fields of `wa`; false with `error` saying why.
bool parseAssignments(Shell& shell, WORKAREA* wa, const std::string& text, std::vector<Assignment>& out,
                      std::string& error);

// The value `expression` gives for `field` when it has the field's type and
// fits it; false with `error` naming the command and the field (the driver's
// reports, when it made any, are printed first).
bool fieldValue(Shell& shell, WORKAREA* wa, const FieldInfo& field, const std::string& expression,
                ExpressionValue& out, std::string& error, const char* command = "REPLACE");

// Stores a value fieldValue accepted; false after the driver's report.
bool storeFieldValue(Shell& shell, WORKAREA* wa, const FieldInfo& field, const ExpressionValue& value);

// Applies the assignments to the current record: every value is worked out
// from the record as it stands and checked before any is stored, so a
// refused value leaves the whole record unchanged. Refused at the end of the
// file, where there is no record to change. False after printing why.
bool replaceInRecord(Shell& shell, WORKAREA* wa, const std::vector<Assignment>& assignments);

}  // namespace qf::shell
