// Commands about the shell and the driver itself.
#include <ostream>

#include "shell/shell.h"

namespace qf::shell {

std::vector<Command> coreCommands() {
  return {
      {"HELP", "HELP", "lists the commands",
       [](Shell& shell, const CommandLine&) {
         for (const Command& command : shell.commands()) {
           shell.out() << "  " << command.usage;
           std::size_t width = std::string(command.usage).size();
           shell.out() << std::string(width < 44 ? 44 - width : 1, ' ') << command.help << '\n';
         }
         return true;
       }},
      {"VERSION", "VERSION", "prints the driver's name and version",
       [](Shell& shell, const CommandLine&) {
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
