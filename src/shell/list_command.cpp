// LIST: records with their fields, from the top.
#include <iomanip>
#include <ostream>
#include <sstream>

#include "shell/command_text.h"
#include "shell/field_access.h"
#include "shell/shell.h"

namespace qf::shell {

namespace {

bool list(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  std::vector<FieldInfo> all = fieldsOf(shell, wa);
  std::vector<FieldInfo> shown;
  if (trim(line.rest).empty()) {
    shown = all;
  } else {
    for (const std::string& name : splitList(line.rest)) {
      FieldInfo field;
      if (!findField(shell, wa, name, field)) {
        shell.printError("LIST: no field " + name);
        return false;
      }
      shown.push_back(field);
    }
  }
  const DriverMethodTable& m = shell.methods();
  std::ostringstream head;
  head << "Record#";
  for (const FieldInfo& f : shown) head << "  " << f.name;
  shell.out() << head.str() << '\n';
  bool hideDeleted = shell.task().context().deletedSwitch != 0;
  for (m.dbfGoTop(wa);;) {
    std::int32_t eof = 0;
    m.dbfEof(wa, &eof);
    if (eof) break;
    std::uint16_t deleted = 0;
    m.dbfDeleted(wa, &deleted);
    if (!(deleted && hideDeleted)) {
      std::ostringstream row;
      row << std::setw(7) << currentRecordNumber(shell, wa) << (deleted ? '*' : ' ');
      for (const FieldInfo& f : shown) row << ' ' << showField(shell, wa, f);
      shell.out() << row.str() << '\n';
    }
    if (!m.dbfSkip(wa, 1)) return false;
  }
  return true;
}

}  // namespace

std::vector<Command> listCommands() {
  return {
      {"LIST", "LIST [field, ...]", "lists the records from the top", list},
  };
}

}  // namespace qf::shell
