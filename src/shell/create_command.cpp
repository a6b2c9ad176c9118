// CREATE: a new table from field definitions, opened in the selected area.
#include <cctype>
#include <cstdlib>

#include "shell/command_text.h"
#include "shell/shell.h"

namespace qf::shell {

namespace {

bool create(Shell& shell, const CommandLine& line) {
  std::string rest = line.rest;
  std::size_t at = findKeyword(rest, "FIELDS", 1);  // the first word is the file
  std::size_t list = at == std::string::npos ? at : rest.find_first_of(" \t", at);
  if (list == std::string::npos) {
    shell.printError("CREATE file FIELDS name type length [decimals], ...");
    return false;
  }
  std::string file = trim(rest.substr(0, at));
  std::vector<std::string> definitions = splitList(rest.substr(list));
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

}  // namespace

std::vector<Command> createCommands() {
  return {
      {"CREATE", "CREATE file FIELDS name type len [dec], ...", "creates a table (types C N D L M I V) and opens it",
       create},
  };
}

}  // namespace qf::shell
