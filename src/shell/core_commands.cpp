// Commands about the shell and the driver itself.
#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "shell/terminal_width.h"

namespace qf::shell {

namespace {

// The words of `text` in lines of at most `width` characters; a word longer
// than a line is cut.
std::vector<std::string> wrapWords(const std::string& text, std::size_t width) {
  std::vector<std::string> lines(1);
  for (std::size_t at = text.find_first_not_of(' '); at != std::string::npos; at = text.find_first_not_of(' ', at)) {
    std::size_t end = std::min(text.find(' ', at), text.size());
    std::string word = text.substr(at, end - at);
    at = end;
    for (;;) {
      std::string& line = lines.back();
      std::size_t room = line.empty() ? width : (line.size() + 1 < width ? width - line.size() - 1 : 0);
      if (word.size() <= room) {
        line += (line.empty() ? "" : " ") + word;
        break;
      }
      if (!line.empty()) {
        lines.emplace_back();
        continue;
      }
      line = word.substr(0, width);
      word.erase(0, width);
      lines.emplace_back();
    }
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

// Each usage with its description, the descriptions in one column: past the
// longest usage, but no further than two fifths of the line, so that the
// descriptions keep room. A usage too long for its place stands on lines of
// its own (continued four blanks in), its description below it.
bool help(Shell& shell, const CommandLine&) {
  const std::size_t width = std::max<std::size_t>(terminalColumns(), 20);
  std::size_t longest = 0;
  for (const Command& command : shell.commands()) longest = std::max(longest, std::strlen(command.usage));
  const std::size_t column = 2 + std::min(longest, width * 2 / 5) + 2;
  for (const Command& command : shell.commands()) {
    std::vector<std::string> description = wrapWords(command.help, width - column);
    std::string usage = command.usage;
    std::size_t first = 0;
    if (usage.size() + 4 <= column) {
      shell.out() << "  " << usage << std::string(column - 2 - usage.size(), ' ') << description[0] << '\n';
      first = 1;
    } else {
      std::vector<std::string> lines = wrapWords(usage, width - 4);
      for (std::size_t i = 0; i < lines.size(); ++i) shell.out() << (i == 0 ? "  " : "    ") << lines[i] << '\n';
    }
    for (std::size_t i = first; i < description.size(); ++i) {
      shell.out() << std::string(column, ' ') << description[i] << '\n';
    }
  }
  return true;
}

}  // namespace

std::vector<Command> coreCommands() {
  return {
      {"HELP", "HELP", "lists the commands", help},
      {"VERSION", "VERSION", "prints the driver's name and version",
       [](Shell& shell, const CommandLine&) {
         char name[64] = {};
         if (!shell.methods().dbfSysName(nullptr, name)) return false;
         shell.out() << name << '\n';
         return true;
       }},
      {"FLUSH", "FLUSH", "writes every open table's pending changes to its files (what SET AUTOSAVE OFF leaves)",
       [](Shell& shell, const CommandLine&) { return shell.flushTables(); }},
      {"QUIT", "QUIT", "ends the shell",
       [](Shell& shell, const CommandLine&) {
         shell.requestQuit();
         return true;
       }},
  };
}

}  // namespace qf::shell
