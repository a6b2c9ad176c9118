// INSERT INTO alias [(field, ...)] VALUES (value, ...): a new record with
// its values in one command. Every value is worked out and checked before
// the record is added, so a refused value adds nothing; the record is added
// blank and filled before it is written, which gives each order its key once.
#include <vector>

#include "shell/command_text.h"
#include "shell/field_access.h"
#include "shell/field_assignment.h"
#include "shell/shell.h"

namespace qf::shell {

namespace {

constexpr const char* kUsage = "INSERT INTO alias [(field, ...)] VALUES (value, ...)";

// The text inside the parentheses that `text` starts with, and what follows
// them; false when it does not start with a parenthesis that closes.
bool parenthesized(std::string_view text, std::string_view& inside, std::string_view& after) {
  if (text.empty() || text[0] != '(') return false;
  int depth = 0;
  char quote = '\0';
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote != '\0') {
      if (c == quote) quote = '\0';
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      inside = trimmedView(text.substr(1, i - 1));
      after = trimmedView(text.substr(i + 1));
      return true;
    }
  }
  return false;
}

struct Insertion {
  std::string alias;
  std::vector<std::string> fieldNames;  // empty: every field, in order
  std::vector<std::string> values;
};

// Read in place: a script may run this for every record it adds.
bool parseInsertion(std::string_view text, Insertion& out, std::string& error) {
  error = kUsage;
  std::size_t intoEnd = text.find_first_of(" \t");
  if (intoEnd == std::string_view::npos || !sameWord(text.substr(0, intoEnd), "INTO")) return false;
  std::string_view rest = trimmedView(text.substr(intoEnd));
  std::size_t aliasEnd = rest.find_first_of(" \t(");
  if (aliasEnd == 0 || aliasEnd == std::string_view::npos) return false;
  out.alias = rest.substr(0, aliasEnd);
  rest = trimmedView(rest.substr(aliasEnd));
  if (!rest.empty() && rest[0] == '(') {
    std::string_view names, after;
    if (!parenthesized(rest, names, after)) return false;
    out.fieldNames = splitList(names);
    for (const std::string& name : out.fieldNames) {
      if (name.empty() || name.find_first_of(" \t") != std::string::npos) {
        error = "INSERT: a field list is names separated by commas, not (" + std::string(names) + ")";
        return false;
      }
    }
    rest = after;
  }
  std::size_t valuesEnd = rest.find_first_of(" \t(");
  if (valuesEnd == std::string_view::npos || !sameWord(rest.substr(0, valuesEnd), "VALUES")) return false;
  std::string_view values, after;
  if (!parenthesized(trimmedView(rest.substr(valuesEnd)), values, after)) return false;
  if (!after.empty()) {
    error = "INSERT: nothing may follow the values, not " + std::string(after);
    return false;
  }
  // splitList trims each item.
  out.values = values.empty() ? std::vector<std::string>{} : splitList(values);
  return true;
}

// The fields the values go to: those named (each once), or all of them.
bool targetFields(Shell& shell, WORKAREA* wa, const Insertion& insertion, std::vector<FieldInfo>& out,
                  std::string& error) {
  if (insertion.fieldNames.empty()) {
    out = fieldsOf(shell, wa);
  } else {
    const std::vector<FieldInfo> all = fieldsOf(shell, wa);
    std::vector<bool> seen(all.size() + 1, false);
    for (const std::string& name : insertion.fieldNames) {
      const FieldInfo* field = fieldNamed(all, name);
      if (field == nullptr) {
        error = "INSERT: " + insertion.alias + " has no field " + name;
        return false;
      }
      if (seen[field->number]) {
        error = "INSERT: the field " + field->name + " is named twice";
        return false;
      }
      seen[field->number] = true;
      out.push_back(*field);
    }
  }
  if (out.size() != insertion.values.size()) {
    error = "INSERT: " + std::to_string(out.size()) + (out.size() == 1 ? " field takes " : " fields take ") +
            std::to_string(out.size()) + (out.size() == 1 ? " value, not " : " values, not ") +
            std::to_string(insertion.values.size());
    return false;
  }
  return true;
}

bool insertInto(Shell& shell, WORKAREA* wa, const Insertion& insertion) {
  std::vector<FieldInfo> fields;
  std::string error;
  if (!targetFields(shell, wa, insertion, fields, error)) {
    shell.printError(error);
    return false;
  }
  std::vector<ExpressionValue> values(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!fieldValue(shell, wa, fields[i], insertion.values[i], values[i], error, "INSERT")) {
      shell.printError(error);
      return false;
    }
  }
  if (!shell.methods().dbfAppend(wa, 0)) return false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!storeFieldValue(shell, wa, fields[i], values[i])) return false;
  }
  return true;
}

bool insert(Shell& shell, const CommandLine& line) {
  Insertion insertion;
  std::string error;
  if (!parseInsertion(line.rest, insertion, error)) {
    shell.printError(error);
    return false;
  }
  std::uint16_t area = shell.engine().services().areaOfAlias(insertion.alias.c_str());
  if (area == 0) {
    shell.printError("INSERT: no area has the alias " + insertion.alias);
    return false;
  }
  // The values are worked out in the area they go to, as REPLACE's are.
  std::uint16_t selected = shell.selectedArea();
  shell.select(area);
  WORKAREA* wa = shell.area();
  bool ok = wa != nullptr && insertInto(shell, wa, insertion);
  shell.select(selected);
  return ok;
}

}  // namespace

std::vector<Command> insertCommands() {
  return {{"INSERT", kUsage,
           "adds a record with the values given for the fields named (all, in order, when none are), and goes to it",
           insert}};
}

}  // namespace qf::shell
