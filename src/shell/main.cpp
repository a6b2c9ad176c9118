// qorfox: the command shell. Runs a script file, a string of commands (-c),
// or commands from standard input, interactively when it is a terminal.
#include <fstream>
#include <iostream>
#include <string>

#include "host/engine.h"
#include "platform/console.h"
#include "shell/shell.h"

namespace {

int usage() {
  std::cerr << "usage: qorfox [--driver LIBRARY] [SCRIPT | -c \"COMMAND; COMMAND\"]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string driverPath;
  std::string script;
  std::string commands;
  bool haveCommands = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--driver" && i + 1 < argc) {
      driverPath = argv[++i];
    } else if (argument == "-c" && i + 1 < argc) {
      commands = argv[++i];
      haveCommands = true;
    } else if (argument == "-h" || argument == "--help") {
      return usage();
    } else if (script.empty() && !argument.empty() && argument[0] != '-') {
      script = argument;
    } else {
      return usage();
    }
  }

  std::string error;
  std::unique_ptr<qf::host::Engine> engine = qf::host::Engine::start(driverPath, &error);
  if (!engine) {
    std::cerr << "qorfox: " << error << '\n';
    return 3;
  }
  qf::shell::Shell shell(*engine, std::cout);
  bool ok;
  if (haveCommands) {
    ok = shell.runCommandString(commands);
  } else if (!script.empty()) {
    std::ifstream in(script);
    if (!in) {
      std::cerr << "qorfox: cannot read " << script << '\n';
      return 3;
    }
    ok = shell.runStream(in, false);
  } else {
    // At a terminal the shell prompts, and asks a person whether to go on
    // waiting for a lock.
    bool interactive = qf::platform::standardInputIsTerminal();
    ok = shell.runStream(std::cin, interactive);
  }
  std::cout.flush();
  return ok ? 0 : 1;
}
