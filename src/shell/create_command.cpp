// CREATE: a new table from field definitions, opened in the selected area.
// Every definition is checked here, before anything is made: the driver's
// table creation fits what it is given to its limits (a width cut to 16 bits,
// a number to 19 digits, decimals to the width), and the shell refuses
// instead of storing something other than what was asked.
#include <cstring>
#include <optional>
#include <ostream>

#include "platform/platform.h"
#include "shell/command_text.h"
#include "shell/replace_guard.h"
#include "shell/shell.h"

namespace qf::shell {

namespace {

constexpr std::size_t kLongestFieldName = 10;
// A record holds at most 32733 bytes, its deletion byte among them.
constexpr long kLongestRecord = 32733;
constexpr long kLongestCharacter = kLongestRecord - 1;
constexpr long kLongestNumber = 19;
// A variable field keeps 6 bytes of its own after the part given, in a
// length of one byte.
constexpr long kVariableTail = 6;
constexpr long kLongestVariable = 255 - kVariableTail;

// What each type letter takes: a width from `least` to `most` (required),
// or no width or exactly `fixed` (types of one width); decimals only for
// numbers.
struct TypeRule {
  char letter;
  long least, most;  // 0, 0: a type of one width
  long fixed;
  long compact;      // another width the type takes, 0 for none
  bool decimals;
  const char* says;  // the rule, for the error
};

constexpr TypeRule kTypeRules[] = {
    {'C', 1, kLongestCharacter, 0, 0, false, "a C field is 1 to 32732 bytes wide"},
    {'N', 1, kLongestNumber, 0, 0, true, "an N field is 1 to 19 digits wide"},
    {'F', 1, kLongestNumber, 0, 0, true, "an F field is 1 to 19 digits wide"},
    // D 3 is the compact three-byte date (stored as a V 3 field).
    {'D', 0, 0, 8, 3, false, "a D field is 8 bytes, or 3 for a compact date"},
    {'L', 0, 0, 1, 0, false, "an L field takes no width (it is 1 byte)"},
    {'M', 0, 0, 10, 0, false, "an M field takes no width (it is 10 bytes)"},
    {'I', 0, 0, 4, 0, false, "an I field takes no width (it is 4 bytes)"},
    {'V', 1, kLongestVariable, 0, 0, false, "a V field is 1 to 249 bytes wide (and gets 6 more)"},
};

const TypeRule* ruleOf(const std::string& type) {
  if (type.size() != 1) return nullptr;
  for (const TypeRule& rule : kTypeRules) {
    if (upperCase(type)[0] == rule.letter) return &rule;
  }
  return nullptr;
}

// A width or decimals as typed: digits only, and not so many that they
// could mean something else once cut.
std::optional<long> smallNumber(const std::string& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stol(text);
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Why `name` cannot name a field; null when it can.
const char* nameProblem(const std::string& name) {
  if (name.empty() || !isAsciiLetter(name[0])) return "a field name starts with a letter";
  if (name.size() > kLongestFieldName) return "a field name has at most 10 characters";
  for (char c : name) {
    if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_') {
      return "a field name has letters, digits and _ only";
    }
  }
  return nullptr;
}

struct Wanted {
  std::string name;
  char letter;
  std::uint16_t length;    // as the driver takes it for the letter
  std::uint16_t decimals;
  long bytes;              // in the record
};

// Checks one definition; prints the error naming it and gives nothing when
// it is not one the table can hold as written.
std::optional<Wanted> checkDefinition(Shell& shell, const std::string& definition) {
  auto refuse = [&](const std::string& why) -> std::optional<Wanted> {
    shell.printError("CREATE: field definition \"" + definition + "\": " + why);
    return std::nullopt;
  };
  std::vector<std::string> words = splitWords(definition);
  if (words.size() < 2) return refuse("a field is: name type [width [decimals]]");
  if (const char* problem = nameProblem(words[0])) return refuse(problem);
  const TypeRule* rule = ruleOf(words[1]);
  if (rule == nullptr) return refuse("unknown type " + words[1] + " (C N F D L M I V)");
  std::size_t most = rule->decimals ? 4 : 3;
  if (words.size() > most) {
    std::string extra;
    for (std::size_t i = most; i < words.size(); ++i) extra += (i > most ? " " : "") + words[i];
    return refuse("unexpected " + extra + " (a comma between definitions?)");
  }
  Wanted w{upperCase(words[0]), rule->letter, 0, 0, 0};
  std::optional<long> width = words.size() > 2 ? smallNumber(words[2]) : std::nullopt;
  if (rule->least > 0) {
    if (!width || *width < rule->least || *width > rule->most) return refuse(rule->says);
    w.length = static_cast<std::uint16_t>(*width);
    w.bytes = *width + (rule->letter == 'V' ? kVariableTail : 0);
  } else {
    bool compact = rule->compact != 0 && width == rule->compact;
    if (words.size() > 2 && width != rule->fixed && !compact) return refuse(rule->says);
    w.length = static_cast<std::uint16_t>(compact ? rule->compact : rule->fixed);
    w.bytes = w.length;
  }
  if (words.size() > 3) {
    std::optional<long> decimals = smallNumber(words[3]);
    long mostDecimals = *width <= 2 ? 0 : *width - 2;
    if (!decimals || *decimals > mostDecimals) {
      return refuse("a number " + std::to_string(*width) + " wide has 0 to " + std::to_string(mostDecimals) +
                    " decimals");
    }
    w.decimals = static_cast<std::uint16_t>(*decimals);
  }
  return w;
}

// The definitions after FIELDS, each checked, then together: names used once
// (ignoring case) and a record that fits.
std::optional<std::vector<Wanted>> checkDefinitions(Shell& shell, const std::string& text) {
  std::vector<Wanted> wanted;
  long record = 1;
  for (const std::string& definition : splitList(text)) {
    if (definition.empty()) {
      shell.printError("CREATE: an empty field definition (a comma too many?)");
      return std::nullopt;
    }
    std::optional<Wanted> w = checkDefinition(shell, definition);
    if (!w) return std::nullopt;
    for (const Wanted& before : wanted) {
      if (before.name == w->name) {
        shell.printError("CREATE: field definition \"" + definition + "\": the name " + w->name + " is used twice");
        return std::nullopt;
      }
    }
    record += w->bytes;
    if (record > kLongestRecord) {
      shell.printError("CREATE: field definition \"" + definition +
                       "\": the record would be longer than 32733 bytes");
      return std::nullopt;
    }
    wanted.push_back(*w);
  }
  if (wanted.empty()) {
    shell.printError("CREATE: no field definitions after FIELDS");
    return std::nullopt;
  }
  return wanted;
}

// Where FIELDS starts in `rest` (outside quotes, after the file name), or npos.
std::size_t fieldsKeyword(const std::string& rest, std::size_t& after) {
  char quote = '\0';
  std::size_t words = 0;
  for (std::size_t at = 0; at < rest.size();) {
    if (rest[at] == ' ' || rest[at] == '\t') {
      ++at;
      continue;
    }
    std::size_t start = at;
    for (; at < rest.size() && (quote != '\0' || (rest[at] != ' ' && rest[at] != '\t')); ++at) {
      if (quote != '\0' && rest[at] == quote) quote = '\0';
      else if (quote == '\0' && (rest[at] == '\'' || rest[at] == '"')) quote = rest[at];
    }
    if (words++ > 0 && isKeyword(rest.substr(start, at - start), "FIELDS")) {
      after = at;
      return start;
    }
  }
  return std::string::npos;
}

// The structural index a table at `tablePath` has: its name with the
// index extension (the file lookup matches it in any case).
std::string structuralIndexOf(const char* tablePath) {
  std::string path = tablePath;
  std::size_t slash = path.find_last_of("/\\");
  std::size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  return path + ".CDX";
}

std::string systemName(const std::string& name) {
  std::string out(name.size(), '\0');
  platform::fileNameToSystem(name.c_str(), out.data(), name.size());
  return out;
}

// False when the table or its structural index is there and may not be
// replaced (SET SAFETY). A replaced table's index would otherwise stay, and
// the next INDEX ON would add to tags that hold the old table's keys.
bool mayReplace(Shell& shell, const char* tablePath) {
  for (const std::string& name : {std::string(tablePath), structuralIndexOf(tablePath)}) {
    std::string system = systemName(name);
    if (platform::fileExists(system.c_str())) {
      return mayReplaceFile(shell, "CREATE", system, "Replace it and its records?");
    }
  }
  return true;
}

// A new table has no orders: an index file of its name is the replaced
// table's and goes with it.
bool removeStaleIndex(Shell& shell, const char* tablePath) {
  std::string index = systemName(structuralIndexOf(tablePath));
  if (!platform::fileExists(index.c_str()) || platform::deleteFile(index.c_str())) return true;
  shell.printError("CREATE: " + index + ": the replaced table's index file cannot be removed");
  return false;
}

bool create(Shell& shell, const CommandLine& line) {
  const std::string& rest = line.rest;
  std::size_t after = 0;
  std::size_t at = fieldsKeyword(rest, after);
  std::vector<std::string> fileWords = splitWords(rest.substr(0, at == std::string::npos ? rest.size() : at));
  if (at == std::string::npos || fileWords.size() != 1) {
    shell.printError("CREATE file FIELDS name type [width [decimals]], ...");
    return false;
  }
  const std::string& file = fileWords[0];
  std::optional<std::vector<Wanted>> wanted = checkDefinitions(shell, rest.substr(after));
  if (!wanted) return false;

  WORKAREA* wa = shell.area(false);
  if (wa == nullptr) return false;
  const DriverMethodTable& m = shell.methods();
  shell.forgetExpressions();
  if (wa->dbfArea != nullptr) m.dbfClose(wa);
  DBOPENINFO info{shell.selectedArea(), file.c_str(), nullptr, 0, 0};
  std::string base = file.substr(file.find_last_of("/\\") + 1);
  std::string alias = upperCase(base.substr(0, base.find('.')));
  std::vector<char> aliasBuffer(alias.begin(), alias.end());
  aliasBuffer.resize(alias.size() + 64, '\0');
  info.alias = aliasBuffer.data();
  if (!m.dbfNew(wa, &info)) return false;
  // The driver has named the file (default extension and all): that is the
  // one a replacement would destroy.
  if (!mayReplace(shell, wa->dbfArea->tablePath) ||
      !m.dbfSetFieldExtent(wa, static_cast<std::int16_t>(wanted->size()))) {
    m.dbfRelease(wa);
    return false;
  }
  for (const Wanted& w : *wanted) {
    DBFIELDINFO field{w.name.c_str(), 0, static_cast<std::uint16_t>(w.letter), w.length, w.decimals};
    if (m.dbfAddField(wa, &field) != 0) {
      m.dbfRelease(wa);
      return false;
    }
  }
  // A failed creation gives the area up; the shell makes it anew next time.
  std::string tablePath = wa->dbfArea->tablePath;
  return m.dbfCreate(wa) != 0 && removeStaleIndex(shell, tablePath.c_str());
}

}  // namespace

std::vector<Command> createCommands() {
  return {
      {"CREATE", "CREATE file FIELDS name type [width [dec]], ...",
       "creates a table (types C N F D L M I V) and opens it; SET SAFETY ON keeps an existing one", create},
  };
}

}  // namespace qf::shell
