/*
 * Lets a replacing command go ahead when safety is off, the file is absent or a yes comes back;
 * otherwise prints the refusal and returns false.
 */
#include "shell/replace_guard.h"

#include <cstring>
#include <functional>

#include "platform/platform.h"
#include "shell/shell.h"

namespace qf::shell {

bool mayReplaceFile(Shell& shell, const std::string& command, const std::string& systemName, const std::string& question) {
  if (shell.safety() == 0 || !platform::fileExists(systemName.c_str())) return true;
  char shown[300];
  if (!platform::fullPath(systemName.c_str(), shown, sizeof shown)) std::strncpy(shown, systemName.c_str(), sizeof shown - 1);
  // strncpy adds no terminator when the name fills the 299 bytes it may copy, so the last byte is
  // set here.
  shown[sizeof shown - 1] = '\0';
  const std::function<bool(const std::string&)>& ask = shell.task().ask;
  if (ask && ask(std::string(shown) + " exists. " + question)) return true;
  shell.printError(command + ": " + shown + ": file exists (SET SAFETY OFF replaces it)");
  return false;
}

}  // namespace qf::shell
