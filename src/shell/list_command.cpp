// LIST: records with their fields, every record unless a scope says otherwise;
// DISPLAY with field names shows the same columns.
#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "shell/command_text.h"
#include "shell/field_access.h"
#include "shell/list_columns.h"
#include "shell/record_scope.h"
#include "shell/shell.h"

namespace qf::shell {

namespace {

// The width of a column: its name, or the field's shown width when that is
// the same on every record and wider. Memos and long variable fields show as
// long as their values; their names stand above the values' start.
std::size_t columnWidth(Shell& shell, const FieldInfo& field) {
  std::size_t shown = 0;
  switch (field.type) {
    case 'C':
    case 'N':
    case 'F':
      shown = field.length;
      break;
    case 'D':
      shown = std::strlen(shell.task().context().dateFormat);
      break;
    case 'L':
      shown = 3;
      break;
    case 'I':
      shown = 11;  // -2147483648
      break;
    case 'V':
      // A V 3 holds a date and a V 4 an integer; longer ones any kind.
      if (field.length == 3) shown = std::strlen(shell.task().context().dateFormat);
      if (field.length == 4) shown = 11;
      break;
    default:
      break;
  }
  return std::max(shown, field.name.size());
}

bool list(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  RecordScope scope;
  std::string names;
  if (!parseScope(shell, "LIST", line.rest, RecordScope::Reach::all, scope, names)) return false;
  return listColumns(shell, wa, scope, names, "LIST");
}

}  // namespace

bool listColumns(Shell& shell, WORKAREA* wa, const RecordScope& scope, const std::string& names,
                 const std::string& command) {
  std::vector<FieldInfo> shown;
  // Whose field each column is: `wa`'s, or another area's named alias->field.
  std::vector<WORKAREA*> owners;
  if (trim(names).empty()) {
    shown = fieldsOf(shell, wa);
    owners.assign(shown.size(), wa);
  } else {
    for (const std::string& name : splitList(names)) {
      FieldInfo field;
      WORKAREA* owner = nullptr;
      if (!findColumn(shell, wa, name, owner, field)) {
        shell.printError(command + ": no field " + name);
        return false;
      }
      shown.push_back(field);
      owners.push_back(owner);
    }
  }
  std::vector<std::size_t> widths;
  for (const FieldInfo& f : shown) widths.push_back(columnWidth(shell, f));
  // The header and each row: "Record#", then a blank and each column.
  std::ostringstream head;
  head << "Record# ";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    head << ' ' << std::left << std::setw(static_cast<int>(widths[i])) << shown[i].name;
  }
  std::string header = head.str();
  header.erase(header.find_last_not_of(' ') + 1);
  shell.out() << header << '\n';
  return forEachInScope(shell, wa, scope, [&] {
    std::uint16_t deleted = 0;
    shell.methods().dbfDeleted(wa, &deleted);
    std::ostringstream row;
    row << std::setw(7) << currentRecordNumber(shell, wa) << (deleted ? '*' : ' ');
    for (std::size_t i = 0; i < shown.size(); ++i) {
      bool number = shown[i].type == 'N' || shown[i].type == 'F' || shown[i].type == 'I' ||
                    (shown[i].type == 'V' && shown[i].length == 4);
      row << ' ' << (number ? std::right : std::left) << std::setw(static_cast<int>(widths[i]))
          << showField(shell, owners[i], shown[i]);
    }
    shell.out() << row.str() << '\n';
    return true;
  });
}

std::vector<Command> listCommands() {
  return {
      {"LIST", "LIST [field, ...] [scope] [FOR c] [WHILE c]", "lists the records (all unless a scope is given)",
       list},
  };
}

}  // namespace qf::shell
