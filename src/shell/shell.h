// The qorfox command shell: a dot-prompt command language on top of the host
// stand-in. One Shell runs commands from a person, a script or a string.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/engine.h"

namespace qf::shell {

class Shell;
class ExpressionCache;

// A command's words after its name, with the raw rest of the line.
struct CommandLine {
  std::string name;   // upper case
  std::string rest;   // everything after the name, trimmed
};

struct Command {
  const char* name;       // upper case
  const char* usage;
  const char* help;
  // Returns false when the command failed (its errors are already printed or logged).
  std::function<bool(Shell&, const CommandLine&)> run;
};

class Shell {
 public:
  Shell(host::Engine& engine, std::ostream& out);
  ~Shell();

  // Runs one command line; false when it failed.
  bool execute(const std::string& line);
  // Runs every line of `in`; false when any command failed. With `prompt`
  // (a person at a terminal) a dot prompt is shown before each line, and a
  // lock wait that runs out asks on `in` whether to go on.
  bool runStream(std::istream& in, bool prompt);
  // Runs commands separated by ";" (outside quotes).
  bool runCommandString(const std::string& commands);
  // Writes what SET AUTOSAVE OFF left pending, as at the end of the
  // commands; false after printing why it could not.
  bool finish();

  bool quitRequested() const { return quit_; }
  void requestQuit() { quit_ = true; }

  host::Engine& engine() { return engine_; }
  host::Task& task() { return engine_.mainTask(); }
  // The driver's methods as the host calls them for its commands: moving a
  // parent synchronises its children (host/host_methods.h).
  const DriverMethodTable& methods() { return task().hostMethods(); }
  std::ostream& out() { return out_; }

  // Prints the driver's reports logged since the last call as "Error NNNN: text"
  // and clears the log; true when there were any.
  bool printErrors();
  // Writes every open table's pending changes and cached pages to its files,
  // as after each command under SET AUTOSAVE ON: what a command reported
  // done is on disk.
  bool flushTables();
  // Prints a shell-level error in the same form as the driver's.
  void printError(const std::string& text);

  const std::vector<Command>& commands() const { return commands_; }
  void addCommands(const std::vector<Command>& commands);

  // The selected work area (1 when nothing was selected) and its table.
  std::uint16_t selectedArea() const { return selected_; }
  void select(std::uint16_t number);
  // The selected area's work area record, made on first use; null when the
  // area has no open table and `needTable` is set (an error is printed).
  WORKAREA* area(bool needTable = true);
  // Where expressions are evaluated: the selected area when it has a table,
  // else a one-record scratch table of the shell's own (expressions need a
  // record to run against). Null when the scratch table cannot be made.
  WORKAREA* expressionArea();

  // SET SAFETY: 1 (the default) when CREATE must not replace an existing
  // table without asking.
  std::int32_t& safety() { return safety_; }
  // SET AUTOSAVE: 1 (the default) when every command's changes are written
  // to the files before the next command; 0 leaves them in the driver's
  // buffers until FLUSH, CLOSE or the end of the commands.
  std::int32_t& autosave() { return autosave_; }

  // Expressions compiled by text and area; forgetExpressions() is called by
  // whatever opens, makes or closes a table, whose fields programs name.
  ExpressionCache& expressions() { return *expressions_; }
  void forgetExpressions();

  // The text of the area's last SET QUERY when it became a filter (the
  // orders could not bound it); empty otherwise.
  std::string& queryFilter(WORKAREA* wa) { return queryFilters_[wa]; }

 private:
  host::Engine& engine_;
  std::ostream& out_;
  std::vector<Command> commands_;
  // Every word that names a command (its name, and each abbreviation of four
  // letters or more) to the first command it names.
  std::unordered_map<std::string, std::size_t> commandOfWord_;
  bool quit_ = false;
  std::uint16_t selected_ = 1;
  std::int32_t safety_ = 1;
  std::int32_t autosave_ = 1;
  std::string scratchFolder_;
  std::unique_ptr<ExpressionCache> expressions_;
  std::unordered_map<WORKAREA*, std::string> queryFilters_;
};

// The area number the shell keeps for its scratch table.
inline constexpr std::uint16_t kScratchArea = kWorkAreaCount - 1;

// Splits "A; B; 'x;y'" at semicolons outside quotes.
std::vector<std::string> splitCommands(const std::string& text);

// Words of a command's text: blanks separate them, quotes keep blanks inside.
std::vector<std::string> splitWords(const std::string& text);
std::string upperCase(std::string text);
// True when `word` is `keyword` or an abbreviation of it of at least four letters.
bool isKeyword(std::string_view word, std::string_view keyword);
// True when `word` is `upperWord` in any case, in full.
bool sameWord(std::string_view word, std::string_view upperWord);
// Where the first word outside quotes that is `keyword` (or its abbreviation)
// and starts at `from` or later starts in `text`; npos when there is none.
std::size_t findKeyword(const std::string& text, const char* keyword, std::size_t from = 0);

// Hands a shared command word (SET, DISPLAY) on to the next command of that
// name registered after the one whose usage text is `usage`.
bool handOn(Shell& shell, const CommandLine& line, const char* usage);

// Command groups, one per subsystem.
std::vector<Command> coreCommands();
std::vector<Command> indexCommands();  // before the groups whose SET and DISPLAY it extends
std::vector<Command> relationCommands();  // SET RELATION, before the task's SET
std::vector<Command> maintenanceCommands();  // before the settings, whose SET it extends
std::vector<Command> tableCommands();
std::vector<Command> valueCommands();
std::vector<Command> insertCommands();
std::vector<Command> createCommands();
std::vector<Command> listCommands();
std::vector<Command> totalCommands();
std::vector<Command> memoCommands();
std::vector<Command> filterBuilderCommands();
std::vector<Command> navigationCommands();
std::vector<Command> settingsCommands();
std::vector<Command> checkCommands();
std::vector<Command> transferCommands();

}  // namespace qf::shell
