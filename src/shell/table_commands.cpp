// Commands on tables: opening, moving, records, locks and structure.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "shell/command_text.h"
#include "shell/field_access.h"
#include "shell/query_commands.h"
#include "shell/list_columns.h"
#include "shell/relation_commands.h"
#include "shell/record_scope.h"
#include "shell/shell.h"
#include "shell/transfer_commands.h"

namespace qf::shell {

namespace {

std::int32_t recordNumber(Shell& shell, WORKAREA* wa) { return currentRecordNumber(shell, wa); }
std::int32_t recordCount(Shell& shell, WORKAREA* wa) { return recordCountOf(shell, wa); }

// `method` names an entry of the driver's method table, so one helper serves BOF, EOF and FOUND.
// The value starts at 0, so an answer the driver does not fill in reads as false.
bool flag(Shell& shell, WORKAREA* wa, std::uint16_t(QF_CALL* DriverMethodTable::*method)(WORKAREA*, std::int32_t*)) {
  std::int32_t value = 0;
  (shell.methods().*method)(wa, &value);
  return value != 0;
}

const char* logical(bool value) { return value ? ".T." : ".F."; }

// The record as stored, field by field; loads it through the driver first.
std::string storedRecord(Shell& shell, WORKAREA* wa) {
  std::uint16_t deleted = 0;
  shell.methods().dbfDeleted(wa, &deleted);  // loads the record
  const DbfArea* area = wa->dbfArea;
  // Built from pointer and length, because a record may hold zero bytes that would end a C string
  // early. The copy includes the first byte, the deletion mark, so field offsets apply to it
  // directly.
  return std::string(reinterpret_cast<const char*>(area->recordBuffer), area->recordLength);
}

// A whole number as typed; false for anything else, one too large for any
// command included.
bool parseNumber(const std::string& text, long long& out) {
  // strtoll reads "" as 0 with `end` on the terminator, which would pass the test below.
  if (text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it, so an older ERANGE would make a good
  // number fail.
  errno = 0;
  char* end = nullptr;
  out = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' && errno != ERANGE;
}

// A record number of the table: from 1 to its record count.
bool isRecordOf(Shell& shell, WORKAREA* wa, long long number, const char* command) {
  // The number arrives as long long and is compared before anyone narrows it, so a huge one cannot
  // wrap round to a valid record. In an empty table the count is 0 and every number is refused.
  std::int32_t count = recordCount(shell, wa);
  if (number >= 1 && number <= count) return true;
  shell.printError(std::string(command) + ": no record " + std::to_string(number) + " (the table has " +
                   std::to_string(count) + ")");
  return false;
}

bool printStatus(Shell& shell, WORKAREA* wa) {
  char alias[16] = {};
  shell.methods().dbfAlias(wa, alias);
  std::uint16_t deleted = 0;
  shell.methods().dbfDeleted(wa, &deleted);
  shell.out() << "Area " << shell.selectedArea() << " " << alias << ": record " << recordNumber(shell, wa) << " of "
              << recordCount(shell, wa) << "  BOF() " << logical(flag(shell, wa, &DriverMethodTable::dbfBof))
              << "  EOF() " << logical(flag(shell, wa, &DriverMethodTable::dbfEof)) << "  DELETED() "
              << logical(deleted) << "  FOUND() " << logical(flag(shell, wa, &DriverMethodTable::dbfFound));
  std::uint16_t order = 0;
  shell.methods().dbfOrderInfo(wa, 1, &order);
  if (order != 0) {
    // Where the record stands in the controlling order (within its scope).
    std::uint32_t keyNumber = 0;
    double position = 0.0;
    shell.methods().dbfOrderInfo(wa, 4, &keyNumber);
    shell.methods().dbfOrderInfo(wa, 6, &position);
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.4f", position);
    shell.out() << "  order " << order << " key " << keyNumber << " position " << shown;
  }
  shell.out() << '\n';
  const DbfArea* area = wa->dbfArea;
  if (area != nullptr && area->filterText != nullptr) shell.out() << "Filter: " << area->filterText << '\n';
  if (area != nullptr && area->activeBitmap != nullptr) {
    std::string plan = explainSetQuery(shell, wa);
    shell.out() << "Query: " << plan;
  }
  printRelations(shell, shell.selectedArea());
  return true;
}

bool use(Shell& shell, const CommandLine& line) {
  std::vector<std::string> words = splitWords(line.rest);
  WORKAREA* wa = shell.area(false);
  if (wa == nullptr) return false;
  shell.forgetExpressions();
  if (wa->dbfArea != nullptr) shell.methods().dbfClose(wa);
  if (words.empty()) return true;  // USE alone closes the table
  std::string file = words[0];
  std::string alias;
  bool shared = false, readOnly = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (isKeyword(words[i], "ALIAS") && i + 1 < words.size()) alias = words[++i];
    else if (isKeyword(words[i], "SHARED")) shared = true;
    else if (isKeyword(words[i], "EXCLUSIVE")) shared = false;
    else if (isKeyword(words[i], "READONLY") || isKeyword(words[i], "NOUPDATE")) readOnly = true;
    else {
      shell.printError("USE: unexpected " + words[i]);
      return false;
    }
  }
  std::vector<char> aliasBuffer(alias.begin(), alias.end());
  aliasBuffer.resize(alias.size() + 64, '\0');
  DBOPENINFO info{shell.selectedArea(), file.c_str(), alias.empty() ? nullptr : aliasBuffer.data(), shared, readOnly};
  // With a person to ask, a lock wait that runs out asks whether to go on;
  // otherwise it fails after the wait.
  wa->interactive = shell.task().lockPrompt ? 1 : 0;
  if (!shell.methods().dbfOpen(wa, &info)) return false;
  // A freshly opened table stands on its first record, as users expect.
  shell.methods().dbfGoTop(wa);
  return true;
}

bool select(Shell& shell, const CommandLine& line) {
  long long number = 0;
  // Numbers are tried first, so an alias made of digits alone cannot be selected by name.
  if (parseNumber(line.rest, number)) {
    // Tested before the cast to 16 bits, where 65537 would turn into area 1.
    if (number < 1 || number >= kWorkAreaCount) {
      shell.printError("SELECT: areas are numbered 1 to " + std::to_string(kWorkAreaCount - 1));
      return false;
    }
    shell.select(static_cast<std::uint16_t>(number));
    return true;
  }
  // Areas are numbered from 1, which leaves 0 free to mean that no area has the alias.
  std::uint16_t found = shell.engine().services().areaOfAlias(line.rest.c_str());
  if (found == 0) {
    shell.printError("SELECT: no area has the alias " + line.rest);
    return false;
  }
  shell.select(found);
  return true;
}

bool go(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  std::string where = upperCase(line.rest);
  const bool top = isKeyword(where, "TOP");
  if (top || isKeyword(where, "BOTTOM")) return goToEdge(shell, wa, top);
  long long number = 0;
  if (!parseNumber(line.rest, number) || number < 0 || number > 0xFFFFFFFFLL) {
    shell.printError("GO: a record number, TOP or BOTTOM");
    return false;
  }
  shell.methods().dbfGo(wa, static_cast<std::uint32_t>(number));  // 0 outside the table: the phantom record
  return true;
}

bool skip(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  long long count = 1;
  if (!line.rest.empty() && (!parseNumber(line.rest, count) || count < INT32_MIN || count > INT32_MAX)) {
    shell.printError("SKIP: a number of records from -2147483648 to 2147483647");
    return false;
  }
  return shell.methods().dbfSkipFilter(wa, static_cast<std::int32_t>(count)) != 0;
}

bool display(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  std::vector<FieldInfo> fields = fieldsOf(shell, wa);
  if (isKeyword(line.rest, "STRUCTURE")) {
    char path[300] = {}, date[64] = {};
    VALUE value{};
    value.payload.pointer = path;
    shell.methods().dbfInfo(wa, 1, &value);
    value.payload.pointer = date;
    shell.methods().dbfInfo(wa, 3, &value);
    shell.out() << "Structure for table: " << path << '\n'
                << "Number of records:   " << recordCount(shell, wa) << '\n'
                << "Date of last update: " << date << '\n'
                << "Field  Field Name  Type       Width    Dec\n";
    int total = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const FieldInfo& f = fields[i];
      shell.out() << std::setw(5) << i + 1 << "  " << std::left << std::setw(10) << f.name << "  " << std::setw(9)
                  << f.type << std::right << std::setw(6) << f.length << std::setw(7) << f.decimals << '\n';
      total += f.length;
    }
    shell.out() << "** Total **" << std::setw(25) << total << '\n';
    return true;
  }
  RecordScope scope;
  std::string rest;
  if (!parseScope(shell, "DISPLAY", line.rest, RecordScope::Reach::current, scope, rest)) return false;
  if (!rest.empty()) return listColumns(shell, wa, scope, rest, "DISPLAY");
  std::ostringstream head;
  head << "Record# ";
  for (const FieldInfo& f : fields) {
    head << ' ' << std::left << std::setw(static_cast<int>(std::max<std::size_t>(f.length, f.name.size()))) << f.name;
  }
  shell.out() << head.str() << '\n';
  return forEachInScope(shell, wa, scope, [&] {
    std::string record = storedRecord(shell, wa);
    std::ostringstream body;
    body << std::setw(7) << recordNumber(shell, wa) << (record.empty() || record[0] == ' ' ? ' ' : record[0]);
    for (const FieldInfo& f : fields) {
      std::size_t width = std::max<std::size_t>(f.length, f.name.size());
      // Variable fields hold binary values: shown as the values they are.
      std::string text = f.type == 'V' ? showField(shell, wa, f) : record.substr(f.offset, f.length);
      body << ' ' << std::left << std::setw(static_cast<int>(width)) << text;
    }
    shell.out() << body.str() << '\n';
    return true;
  });
}

bool append(Shell& shell, const CommandLine& line) {
  // The blank append first: scripts run it for every record they add.
  if (isKeyword(line.rest, "BLANK")) {
    WORKAREA* wa = shell.area();
    return wa != nullptr && shell.methods().dbfAppend(wa, 0) != 0;
  }
  std::vector<std::string> words = splitWords(line.rest);
  if (!words.empty() && upperCase(words[0]) == "FROM") {
    std::size_t gap = line.rest.find_first_of(" \t");
    return appendFrom(shell, gap == std::string::npos ? "" : trim(line.rest.substr(gap)));
  }
  if (shell.area() == nullptr) return false;
  shell.printError("APPEND: APPEND BLANK adds an empty record; APPEND FROM file appends another file's records");
  return false;
}

// DELETE and RECALL: the deletion mark of the records in scope.
bool markRecords(Shell& shell, const CommandLine& line, const char* command,
                 std::uint16_t(QF_CALL* DriverMethodTable::*mark)(WORKAREA*)) {
  // `mark` picks dbfDelete or dbfRecall from the method table; everything else is the same for
  // both. A bare command changes just the current record, while FOR without a scope word reaches
  // the whole table.
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  RecordScope scope;
  std::string rest;
  if (!parseScope(shell, command, line.rest, RecordScope::Reach::current, scope, rest)) return false;
  if (!rest.empty()) {
    shell.printError(std::string(command) + ": a scope and FOR and WHILE conditions, not " + rest);
    return false;
  }
  // Goes through changeInScope and not forEachInScope, because a mark is a change: in a shared
  // table each record must be locked for it.
  return changeInScope(shell, wa, scope, [&] { return (shell.methods().*mark)(wa) != 0; });
}

bool lock(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  // Starts zeroed, so `result` reads as not locked unless the driver says otherwise.
  DBLOCKINFO info{};
  long long number = 0;
  if (isKeyword(line.rest, "FILE") || isKeyword(line.rest, "ALL")) {
    info.method = 1;
  } else if (line.rest.empty() || parseNumber(line.rest, number)) {
    if (line.rest.empty()) number = recordNumber(shell, wa);
    // The current record's number is tested as well, so LOCK alone is refused in an empty table.
    if (!isRecordOf(shell, wa, number, "LOCK")) return false;
    info.method = 2;
    info.record = static_cast<std::int32_t>(number);
  } else {
    shell.printError("LOCK: nothing (the current record), a record number, or FILE");
    return false;
  }
  // Whether the lock was granted is read from `info.result`, not from the return value.
  shell.methods().dbfLock(wa, &info);
  shell.out() << (info.result ? "Locked" : "Not locked: held elsewhere") << '\n';
  return info.result != 0;
}

bool unlock(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  long long number = 0;
  // `number` stays 0 for nothing or ALL, and 0 asks the driver to release every lock. A typed 0 is
  // refused, so UNLOCK 0 does not release them all by accident.
  if (!line.rest.empty() && !isKeyword(line.rest, "ALL") && (!parseNumber(line.rest, number) || number < 1 ||
                                                              number > INT32_MAX)) {
    shell.printError("UNLOCK: nothing or ALL (every lock), or a record number");
    return false;
  }
  return shell.methods().dbfUnlock(wa, static_cast<std::uint32_t>(number)) != 0;
}

bool info(Shell& shell, const CommandLine&) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  char text[300] = {};
  VALUE value{};
  // The first label is a filler, so that the info codes 1 to 3 index the array directly.
  const char* labels[] = {"", "Path", "Alias", "Last update"};
  for (std::uint16_t code = 1; code <= 3; ++code) {
    value.payload.pointer = text;
    shell.methods().dbfInfo(wa, code, &value);
    shell.out() << std::left << std::setw(14) << labels[code] << text << '\n';
  }
  // Codes 4 and 5 answer with a number, so the payload is used as an integer from here on and set
  // to 0 before each call.
  value.payload.integer = 0;
  shell.methods().dbfInfo(wa, 4, &value);
  shell.out() << std::setw(14) << "Record length" << value.payload.integer << '\n';
  value.payload.integer = 0;
  shell.methods().dbfInfo(wa, 5, &value);
  shell.out() << std::setw(14) << "Encrypted" << logical(value.payload.integer) << '\n';
  shell.out() << std::setw(14) << "Shared" << logical(wa->dbfArea->shared) << '\n';
  // std::left stays in force on the shared stream until it is changed, unlike setw. Setting
  // std::right again keeps later output, such as the numbers in DISPLAY STRUCTURE, aligned.
  shell.out() << std::setw(14) << "Read-only" << logical(wa->dbfArea->readOnly) << '\n' << std::right;
  return true;
}

bool close(Shell& shell, const CommandLine& line) {
  shell.forgetExpressions();
  if (isKeyword(line.rest, "ALL")) {
    bool ok = true;
    for (std::uint16_t n = 1; n < kWorkAreaCount; ++n) {
      WORKAREA* wa = shell.task().workArea(n);
      if (wa != nullptr && wa->dbfArea != nullptr) {
        shell.task().select(n);
        ok = shell.methods().dbfClose(wa) != 0 && ok;
      }
    }
    shell.select(shell.selectedArea());
    return ok;
  }
  if (!line.rest.empty()) {
    shell.printError("CLOSE: nothing (the selected table) or ALL, not " + line.rest);
    return false;
  }
  WORKAREA* wa = shell.area();
  return wa != nullptr && shell.methods().dbfClose(wa) != 0;
}

}  // namespace

std::vector<Command> tableCommands() {
  return {
      {"USE", "USE file [ALIAS a] [SHARED|EXCLUSIVE] [READONLY]", "opens a table in the selected area", use},
      {"SELECT", "SELECT n | alias", "selects a work area", select},
      {"CLOSE", "CLOSE [ALL]", "closes the selected table (or every table)", close},
      {"GO", "GO n | TOP | BOTTOM", "goes to a record", go},
      {"GOTO", "GOTO n", "goes to a record", go},
      {"SKIP", "SKIP [n]", "moves n records (1 when omitted)", skip},
      {"DISPLAY", "DISPLAY [STRUCTURE | [field, ...] [scope] [FOR c] [WHILE c]]",
       "shows the current record (or those in scope) as stored, or the fields named (alias->field too)", display},
      {"STATUS", "STATUS", "record number, count, BOF(), EOF(), DELETED(), FOUND(), key number and position",
       [](Shell& shell, const CommandLine&) {
         WORKAREA* wa = shell.area();
         return wa != nullptr && printStatus(shell, wa);
       }},
      {"APPEND", "APPEND BLANK | APPEND FROM file [SDF|DELIMITED [WITH c]|CSV] [FOR c]",
       "adds an empty record and goes to it, or the records of another table or text file", append},
      {"DELETE", "DELETE [scope] [FOR c] [WHILE c]", "marks the current record (or those in scope) deleted",
       [](Shell& shell, const CommandLine& line) { return markRecords(shell, line, "DELETE", &DriverMethodTable::dbfDelete); }},
      {"RECALL", "RECALL [scope] [FOR c] [WHILE c]", "removes the deletion mark",
       [](Shell& shell, const CommandLine& line) { return markRecords(shell, line, "RECALL", &DriverMethodTable::dbfRecall); }},
      {"LOCK", "LOCK [n | FILE]", "locks the current or given record, or the file", lock},
      {"UNLOCK", "UNLOCK [n | ALL]", "releases one record lock, or every lock", unlock},
      {"INFO", "INFO", "path, alias, last update, record length, state", info},
  };
}

}  // namespace qf::shell
