// SET SAFETY's guard for a command about to replace a file.
#pragma once

#include <string>

namespace qf::shell {

class Shell;

// True when `systemName` (a file name as the system takes it) does not
// exist, SET SAFETY is OFF, or the person at the terminal answers yes to
// "<file> exists. <question>"; otherwise prints "<command>: <file>: file
// exists (SET SAFETY OFF replaces it)" and answers false. The file is named
// as it is on disk.
bool mayReplaceFile(Shell& shell, const std::string& command, const std::string& systemName, const std::string& question);

}  // namespace qf::shell
