#include "shell/shell.h"

#include <cctype>
#include <istream>
#include <ostream>

namespace qf::shell {

namespace {

std::string trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool isComment(const std::string& line) {
  return line.empty() || line[0] == '*' || line.rfind("&&", 0) == 0 || line.rfind("#", 0) == 0;
}

}  // namespace

std::vector<std::string> splitCommands(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  char quote = '\0';
  for (char c : text) {
    if (quote != '\0') {
      if (c == quote) quote = '\0';
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      parts.push_back(trim(current));
      current.clear();
      continue;
    }
    current += c;
  }
  parts.push_back(trim(current));
  return parts;
}

Shell::Shell(host::Engine& engine, std::ostream& out) : engine_(engine), out_(out) {
  addCommands(coreCommands());
}

void Shell::addCommands(const std::vector<Command>& commands) {
  commands_.insert(commands_.end(), commands.begin(), commands.end());
}

bool Shell::printErrors() {
  host::Task& t = task();
  bool any = !t.errors().empty();
  for (const host::ErrorEntry& entry : t.errors()) out_ << t.formatError(entry) << '\n';
  t.clearErrors();
  return any;
}

void Shell::printError(const std::string& text) { out_ << "Error: " << text << '\n'; }

bool Shell::execute(const std::string& rawLine) {
  std::string line = trim(rawLine);
  if (isComment(line)) return true;
  CommandLine command;
  // "?" needs no blank after it.
  std::size_t nameEnd = line[0] == '?' ? 1 : line.find_first_of(" \t");
  command.name = upper(line.substr(0, nameEnd));
  command.rest = nameEnd == std::string::npos ? "" : trim(line.substr(nameEnd));
  task().clearErrors();
  for (const Command& candidate : commands_) {
    // Commands may be shortened to four letters, as xBase users expect.
    std::string name = candidate.name;
    bool matches = command.name == name ||
                   (command.name.size() >= 4 && name.rfind(command.name, 0) == 0);
    if (!matches) continue;
    bool ok = candidate.run(*this, command);
    bool reported = printErrors();
    return ok && !reported;
  }
  printError("unknown command " + command.name + " (HELP lists the commands)");
  return false;
}

bool Shell::runStream(std::istream& in, bool prompt) {
  bool allOk = true;
  std::string line;
  while (!quit_) {
    if (prompt) out_ << ". " << std::flush;
    if (!std::getline(in, line)) break;
    if (!execute(line)) allOk = false;
  }
  return allOk;
}

bool Shell::runCommandString(const std::string& commands) {
  bool allOk = true;
  for (const std::string& command : splitCommands(commands)) {
    if (quit_) break;
    if (!execute(command)) allOk = false;
  }
  return allOk;
}

}  // namespace qf::shell
