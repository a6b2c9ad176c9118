// Commands about the shell and the driver itself.
#include <algorithm>
#include <cstring>
#include <ostream>

#include "shell/shell.h"

namespace qf::shell {

// The handlers capture nothing and receive the shell as an argument, so the returned list is tied
// to no particular shell.
std::vector<Command> coreCommands() {
  return {
      {"HELP", "HELP", "lists the commands",
       [](Shell& shell, const CommandLine&) {
         // Every description starts in the same column, past the longest usage.
         std::size_t width = 0;
         // The widest usage is measured first, so the padding below cannot go negative: with a
         // longest usage of 14, HELP is followed by 14 + 2 - 4 = 12 spaces.
         for (const Command& command : shell.commands()) width = std::max(width, std::strlen(command.usage));
         for (const Command& command : shell.commands()) {
           shell.out() << "  " << command.usage << std::string(width + 2 - std::strlen(command.usage), ' ')
                       << command.help << '\n';
         }
         return true;
       }},
      {"VERSION", "VERSION", "prints the driver's name and version",
       [](Shell& shell, const CommandLine&) {
         // Zero-filled, so a shorter name stays terminated. The call passes no work area, so
         // VERSION works with no table open.
         char name[64] = {};
         if (!shell.methods().dbfSysName(nullptr, name)) return false;
         shell.out() << name << '\n';
         return true;
       }},
      {"QUIT", "QUIT", "ends the shell",
       [](Shell& shell, const CommandLine&) {
         shell.requestQuit();
         return true;
       }},
  };
}

}  // namespace qf::shell
