// The qorfox shell run as a process of its own, from the build's bin folder.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qf::test {

inline std::string shellExecutable() {
  char directory[1024] = {};
  if (!platform::executableDirectory(directory, sizeof directory)) return "";
  return std::string(directory) + QF_SHELL_FILE_NAME;
}

// Writes a script of one command a line.
inline void writeScript(const std::string& file, const std::vector<std::string>& commands) {
  std::ofstream out(file, std::ios::binary);
  for (const std::string& command : commands) out << command << '\n';
}

// Starts the shell on a script; null when it could not be started.
inline platform::ChildProcess* startShell(const std::string& script) {
  const char* arguments[] = {script.c_str(), nullptr};
  return platform::startProcess(shellExecutable().c_str(), arguments);
}

}  // namespace qf::test
