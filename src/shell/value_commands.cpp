// Commands on values: creating tables, replacing fields, printing values and
// expressions, listing records, memo texts and blobs.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <ostream>
#include <sstream>

#include "expr/program_listing.h"
#include "shell/field_access.h"
#include "shell/shell.h"

namespace qf::shell {

namespace {

std::string trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Splits at commas outside quotes, brackets and parentheses.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::string current;
  char quote = '\0';
  int depth = 0;
  for (char c : text) {
    if (quote != '\0') {
      if (c == quote) quote = '\0';
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[' && depth == 0 && current.find_first_not_of(" ") == std::string::npos) {
      quote = ']';
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      items.push_back(trim(current));
      current.clear();
      continue;
    }
    current += c;
  }
  if (!trim(current).empty() || !items.empty()) items.push_back(trim(current));
  return items;
}

// A literal as typed: quotes around text are dropped.
std::string literalText(const std::string& text) {
  std::string t = trim(text);
  if (t.size() >= 2 && ((t.front() == '\'' && t.back() == '\'') || (t.front() == '"' && t.back() == '"') ||
                        (t.front() == '[' && t.back() == ']') || (t.front() == '{' && t.back() == '}'))) {
    return t.substr(1, t.size() - 2);
  }
  return t;
}

std::string showNumber(double value) {
  if (std::isnan(value)) return "NaN";
  char text[64];
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else {
    std::snprintf(text, sizeof text, "%.10f", value);
    std::string t = text;
    while (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t;
  }
  return text;
}

struct Shown {
  char type = 'U';
  std::string text;
};

bool evaluateOnce(Shell& shell, WORKAREA* wa, const std::string& expression, Shown& out);

// Evaluates an expression through the driver; false after its report. A date
// is shown the way the driver displays dates (the task's format, month names
// included).
bool evaluate(Shell& shell, WORKAREA* wa, const std::string& expression, Shown& out) {
  if (!evaluateOnce(shell, wa, expression, out)) return false;
  if (out.type != 'D') return true;
  Shown display;
  if (!evaluateOnce(shell, wa, "DTOC(" + expression + ")", display)) return false;
  out.text = display.text;
  return true;
}

bool evaluateOnce(Shell& shell, WORKAREA* wa, const std::string& expression, Shown& out) {
  const DriverMethodTable& m = shell.methods();
  if (!m.dbfCompile(wa, expression.c_str())) return false;
  VALUE block = *wa->resultValue;
  bool ok = m.dbfEvalBlock(wa, &block) != 0;
  const VALUE result = *wa->resultValue;
  if (ok && result.payload.pointer != nullptr) {
    char letter = static_cast<char>(shell.task().context().resultType);
    switch (result.type) {
      case kValueLogical:
        out.type = 'L';
        out.text = *static_cast<const std::int32_t*>(result.payload.pointer) ? ".T." : ".F.";
        break;
      case kValueDouble: {
        double number;
        std::memcpy(&number, result.payload.pointer, sizeof number);
        out.type = 'N';
        out.text = showNumber(number);
        break;
      }
      default:
        out.type = letter == 'D' ? 'D' : 'C';
        out.text.assign(static_cast<const char*>(result.payload.pointer), result.length);
        break;
    }
  }
  host::releaseBlock(block.payload.pointer);
  return ok;
}

// A field of the selected table, or an expression.
bool valueOf(Shell& shell, const std::string& item, Shown& out) {
  WORKAREA* wa = shell.area(false);
  FieldInfo field;
  if (wa != nullptr && wa->dbfArea != nullptr && findField(shell, wa, item, field)) {
    out.type = field.type;
    out.text = showField(shell, wa, field);
    return true;
  }
  WORKAREA* place = shell.expressionArea();
  bool ok = place != nullptr && evaluate(shell, place, item, out);
  shell.select(shell.selectedArea());
  return ok;
}

bool compile(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.expressionArea();
  bool ok = wa != nullptr && shell.methods().dbfCompile(wa, line.rest.c_str());
  if (ok) {
    auto* block = static_cast<std::uint8_t*>(wa->resultValue->payload.pointer);
    for (const std::string& text : expr::listProgram(block, host::blockSize(block))) shell.out() << text << '\n';
    host::releaseBlock(block);
  }
  shell.select(shell.selectedArea());
  return ok;
}

bool print(Shell& shell, const CommandLine& line, bool withTypes) {
  std::vector<std::string> items = splitList(line.rest);
  std::string output;
  bool ok = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Shown shown;
    if (!valueOf(shell, items[i], shown)) {
      ok = false;
      continue;
    }
    if (i > 0) output += withTypes ? "\n" : " ";
    output += withTypes ? std::string(1, shown.type) + " " + std::to_string(shown.text.size()) + " " + shown.text
                        : shown.text;
  }
  if (ok) shell.out() << output << '\n';
  return ok;
}

bool create(Shell& shell, const CommandLine& line) {
  std::string rest = line.rest;
  std::size_t at = upperCase(rest).find(" FIELDS ");
  if (at == std::string::npos) {
    shell.printError("CREATE file FIELDS name type length [decimals], ...");
    return false;
  }
  std::string file = trim(rest.substr(0, at));
  std::vector<std::string> definitions = splitList(rest.substr(at + 8));
  struct Wanted {
    std::string name;
    DBFIELDINFO info;
  };
  std::vector<Wanted> wanted;
  for (const std::string& definition : definitions) {
    std::vector<std::string> words = splitWords(definition);
    if (words.size() < 2) {
      shell.printError("CREATE: a field is: name type [length [decimals]]: " + definition);
      return false;
    }
    Wanted w;
    w.name = words[0];
    w.info = DBFIELDINFO{};
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(words[1][0])));
    int length = words.size() > 2 ? std::atoi(words[2].c_str()) : 0;
    int decimals = words.size() > 3 ? std::atoi(words[3].c_str()) : 0;
    switch (letter) {
      case 'C': w.info.typeCode = kValueText; break;
      case 'N': case 'F': w.info.typeCode = kValueNumericField; break;
      case 'D': w.info.typeCode = kValueDayNumber; length = length ? length : 8; break;
      case 'L': w.info.typeCode = kValueLogical; break;
      case 'M': w.info.typeCode = kValueMemoText; break;
      case 'I': case 'V': w.info.typeCode = 0; w.info.typeLetter = static_cast<std::uint16_t>(letter); break;
      default:
        shell.printError(std::string("CREATE: unknown field type ") + letter);
        return false;
    }
    w.info.length = static_cast<std::uint16_t>(length);
    w.info.decimals = static_cast<std::uint16_t>(decimals);
    wanted.push_back(w);
  }
  WORKAREA* wa = shell.area(false);
  if (wa == nullptr) return false;
  const DriverMethodTable& m = shell.methods();
  if (wa->dbfArea != nullptr) m.dbfClose(wa);
  DBOPENINFO info{shell.selectedArea(), file.c_str(), nullptr, 0, 0};
  std::string alias;
  {
    std::string base = file.substr(file.find_last_of("/\\") + 1);
    alias = upperCase(base.substr(0, base.find('.')));
  }
  std::vector<char> aliasBuffer(alias.begin(), alias.end());
  aliasBuffer.resize(alias.size() + 64, '\0');
  info.alias = aliasBuffer.data();
  if (!m.dbfNew(wa, &info)) return false;
  if (!m.dbfSetFieldExtent(wa, static_cast<std::int16_t>(wanted.size()))) return false;
  for (Wanted& w : wanted) {
    w.info.name = w.name.c_str();
    if (m.dbfAddField(wa, &w.info) != 0) {
      m.dbfRelease(wa);
      return false;
    }
  }
  // A failed creation gives the area up; the shell makes it anew next time.
  return m.dbfCreate(wa) != 0;
}

bool replace(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  for (const std::string& assignment : splitList(line.rest)) {
    std::size_t with = upperCase(assignment).find(" WITH ");
    if (with == std::string::npos) {
      shell.printError("REPLACE field WITH value [, field WITH value ...]");
      return false;
    }
    FieldInfo field;
    std::string name = trim(assignment.substr(0, with));
    if (!findField(shell, wa, name, field)) {
      shell.printError("REPLACE: no field " + name);
      return false;
    }
    std::string value = trim(assignment.substr(with + 6));
    std::string text = literalText(value);
    bool quoted = text.size() != value.size();
    // Anything but a plain literal is an expression for the driver to evaluate.
    Shown evaluated;
    bool literal = quoted || field.type == 'L' || field.type == 'N' || field.type == 'F' || field.type == 'D';
    if (!literal) {
      text = value;
    } else if (field.type == 'N' || field.type == 'F') {
      char* end = nullptr;
      std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0') {
        if (!evaluate(shell, wa, value, evaluated)) return false;
        text = evaluated.text;
      }
    }
    std::string error;
    if (!putField(shell, wa, field, text, error)) {
      if (!error.empty()) shell.printError("REPLACE: " + error);
      return false;
    }
  }
  return true;
}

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

bool memo(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  FieldInfo field;
  if (!findField(shell, wa, trim(line.rest), field) || field.type != 'M') {
    shell.printError("MEMO: the name of a memo field");
    return false;
  }
  shell.out() << showField(shell, wa, field) << '\n';
  return true;
}

bool blob(Shell& shell, const CommandLine& line, bool exporting) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  std::vector<std::string> words = splitWords(line.rest);
  const char* joint = exporting ? "TO" : "FROM";
  if (words.size() != 4 || !isKeyword(words[0], "BLOB") || upperCase(words[2]) != joint) {
    shell.printError(std::string(exporting ? "EXPORT" : "IMPORT") + " BLOB field " + joint + " file");
    return false;
  }
  FieldInfo field;
  if (!findField(shell, wa, words[1], field) || field.type != 'M') {
    shell.printError("no memo field " + words[1]);
    return false;
  }
  const DriverMethodTable& m = shell.methods();
  if (!exporting) {
    VALUE value{};
    value.type = kValueBlob;
    value.payload.pointer = words[3].data();
    return m.dbfPutValue(wa, field.number, &value) != 0;
  }
  VALUE kind{};
  m.dbfGetValue(wa, field.number, &kind);
  if (kind.type != kValueBlob && kind.type != kValuePicture) {
    shell.printError("the memo field " + field.name + " holds no blob");
    return false;
  }
  std::vector<char> data(kind.memoLength + 16);
  VALUE value{};
  value.type = kValueBlobContents;
  value.payload.pointer = data.data();
  if (!m.dbfGetValue(wa, field.number, &value)) return false;
  std::ofstream out(words[3], std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(std::min<std::size_t>(value.memoLength, data.size())));
  shell.out() << value.memoLength << " bytes written to " << words[3] << '\n';
  return static_cast<bool>(out);
}

}  // namespace

std::vector<Command> valueCommands() {
  return {
      {"CREATE", "CREATE file FIELDS name type len [dec], ...", "creates a table (types C N D L M I V) and opens it",
       create},
      {"REPLACE", "REPLACE field WITH value [, ...]", "changes fields of the current record", replace},
      {"?", "? value [, value ...]", "prints fields or expressions",
       [](Shell& shell, const CommandLine& line) { return print(shell, line, false); }},
      {"EVAL", "EVAL value [, value ...]", "prints each value with its type letter and length",
       [](Shell& shell, const CommandLine& line) { return print(shell, line, true); }},
      {"COMPILE", "COMPILE expression", "shows the compiled program item by item", compile},
      {"LIST", "LIST [field, ...]", "lists the records from the top", list},
      {"MEMO", "MEMO field", "prints a memo field's text", memo},
      {"EXPORT", "EXPORT BLOB field TO file", "writes a blob memo to a file",
       [](Shell& shell, const CommandLine& line) { return blob(shell, line, true); }},
      {"IMPORT", "IMPORT BLOB field FROM file", "stores a file as a blob memo",
       [](Shell& shell, const CommandLine& line) { return blob(shell, line, false); }},
  };
}

}  // namespace qf::shell
