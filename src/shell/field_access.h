// Reading and writing field values through the driver the way the shell
// shows and takes them.
#pragma once

#include <string>
#include <vector>

#include "shell/shell.h"

namespace qf::shell {

struct FieldInfo {
  std::uint16_t number;   // from 1
  std::string name;
  char type;
  std::uint16_t length, decimals, offset;
};

std::vector<FieldInfo> fieldsOf(Shell& shell, WORKAREA* wa);
// The field named `name` (ignoring case); false when there is none.
bool findField(Shell& shell, WORKAREA* wa, const std::string& name, FieldInfo& out);
// The same among fields read before, for a command that names several:
// null when there is none.
const FieldInfo* fieldNamed(const std::vector<FieldInfo>& fields, const std::string& name);
// A column a command shows: a field of `wa`, or "alias->field" of another
// area (a related child, say), named so in `out.name`; `owner` receives the
// area whose field it is. False when there is no such area or field.
bool findColumn(Shell& shell, WORKAREA* wa, const std::string& name, WORKAREA*& owner, FieldInfo& out);

// The value as a person reads it: numbers with the field's decimals, dates in
// the task's date format, logicals as .T./.F., memos as their text.
std::string showField(Shell& shell, WORKAREA* wa, const FieldInfo& field);

std::int32_t currentRecordNumber(Shell& shell, WORKAREA* wa);
std::int32_t recordCountOf(Shell& shell, WORKAREA* wa);

}  // namespace qf::shell
