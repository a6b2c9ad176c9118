// PACK, ZAP, SET PASSWORD, ENCRYPT and DECRYPT: the driver's table
// maintenance, each long operation with a progress bar on a terminal.
//
// The table cipher hides data from a casual look; it is not strong
// encryption. A password is never shown, logged or written anywhere: typed at
// the terminal it is not echoed, and the shell's copy is wiped once the
// driver has derived the area's key from it.
#include <cstring>
#include <iostream>
#include <ostream>
#include <string>

#include "platform/console.h"
#include "shell/command_text.h"
#include "shell/progress_bar.h"
#include "shell/shell.h"

namespace qf::shell {

namespace {

constexpr const char* kSetUsage = "SET PASSWORD TO [password] | SET PASSWORD OFF";
constexpr const char* kWeakCipher =
    " (the table cipher only obfuscates: it is not strong encryption and keeps no secret from a determined reader)";

std::int32_t recordCount(Shell& shell, WORKAREA* wa) {
  std::int32_t count = 0;
  shell.methods().dbfRecCount(wa, &count);
  return count;
}

void wipe(std::string& text) {
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = '\0';
  text.clear();
}

// The area of a command that takes no words; null after saying why not.
WORKAREA* areaForBareCommand(Shell& shell, const CommandLine& line, const char* name) {
  if (!trim(line.rest).empty()) {
    shell.printError(std::string("usage: ") + name);
    return nullptr;
  }
  return shell.area();
}

bool pack(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = areaForBareCommand(shell, line, "PACK");
  if (wa == nullptr) return false;
  bool packed = false;
  {
    ProgressBar bar(shell, "Packing");
    packed = shell.methods().dbfPack(wa) != 0;
  }
  if (packed) shell.out() << recordCount(shell, wa) << " records kept\n";
  return packed;
}

bool zap(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = areaForBareCommand(shell, line, "ZAP");
  if (wa == nullptr) return false;
  ProgressBar bar(shell, "Zapping");
  return shell.methods().dbfZap(wa) != 0;
}

// The password typed at the terminal without echo; false at the end of input.
bool askPassword(Shell& shell, std::string& password) {
  shell.out() << "Password: " << std::flush;
  bool got = false;
  {
    platform::TerminalEchoOff quiet;
    got = static_cast<bool>(std::getline(std::cin, password));
  }
  shell.out() << '\n';
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return got;
}

bool setPassword(Shell& shell, const CommandLine& line) {
  std::vector<std::string> words = splitWords(line.rest);
  if (words.empty() || !isKeyword(words[0], "PASSWORD")) return handOn(shell, line, kSetUsage);
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  if (words.size() == 2 && upperCase(words[1]) == "OFF") return shell.methods().dbfSetPassword(wa, nullptr) != 0;
  if (words.size() < 2 || upperCase(words[1]) != "TO") {
    shell.printError("usage: " + std::string(kSetUsage));
    return false;
  }
  // The text after TO as typed, blanks inside kept; quotes are dropped.
  std::string rest = trim(line.rest);
  rest = trim(rest.substr(rest.find(words[0]) + words[0].size()));
  std::string password = literalText(trim(rest.substr(2)));
  wipe(rest);
  if (password.empty()) {
    if (!platform::standardInputIsTerminal()) {
      shell.printError("SET PASSWORD TO: give the password, or type it at a terminal");
      return false;
    }
    if (!askPassword(shell, password) || password.empty()) {
      wipe(password);
      shell.printError("SET PASSWORD TO: no password given");
      return false;
    }
  }
  const bool set = shell.methods().dbfSetPassword(wa, password.c_str()) != 0;
  wipe(password);
  return set;
}

bool convert(Shell& shell, const CommandLine& line, bool encrypt) {
  const char* name = encrypt ? "ENCRYPT" : "DECRYPT";
  WORKAREA* wa = areaForBareCommand(shell, line, name);
  if (wa == nullptr) return false;
  if (wa->passwordSet == 0) {
    shell.printError(std::string(name) + ": no password is set for this table (SET PASSWORD TO first)");
    return false;
  }
  bool done = false;
  {
    ProgressBar bar(shell, encrypt ? "Encrypting" : "Decrypting");
    done = (encrypt ? shell.methods().dbfEncryptDbf(wa) : shell.methods().dbfDecryptDbf(wa)) != 0;
  }
  if (!done && !shell.printErrors()) shell.printError(std::string(name) + ": the table was not converted");
  return done;
}

}  // namespace

std::vector<Command> maintenanceCommands() {
  static const std::string passwordHelp =
      std::string("gives the table a password (asked without echo at a terminal when not given); OFF removes it") +
      kWeakCipher;
  static const std::string encryptHelp =
      std::string("encrypts the table's records and memo texts under the password") + kWeakCipher;
  return {
      {"PACK", "PACK",
       "removes the deleted records, rebuilds the open orders and compacts the memo file; finishes a stopped pack",
       pack},
      {"ZAP", "ZAP", "removes every record of the table and empties its memo file", zap},
      {"SET", kSetUsage, passwordHelp.c_str(), setPassword},
      {"ENCRYPT", "ENCRYPT", encryptHelp.c_str(), [](Shell& shell, const CommandLine& line) {
         return convert(shell, line, true);
       }},
      {"DECRYPT", "DECRYPT", "stores the table's records and memo texts in the clear again and removes the password",
       [](Shell& shell, const CommandLine& line) { return convert(shell, line, false); }},
  };
}

}  // namespace qf::shell
