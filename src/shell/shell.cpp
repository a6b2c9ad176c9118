/*
 * Runs the shell's command lines, from a stream or from one string split at semicolons. Each line
 * goes through execute, which looks up its first word, calls the handler, and prints the reports
 * the driver queued in the task. Tables are flushed after each command under AUTOSAVE, otherwise
 * when the input ends. The shell keeps its own selected area number, because helpers move the
 * task's selection for a while and it has to be set back. The word and keyword helpers here are
 * shared with the command handlers.
 */
#include "shell/shell.h"

#include "host/driver_module.h"
#include "platform/platform.h"
#include "shell/command_text.h"
#include "shell/query_commands.h"
#include "shell/expression_cache.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <istream>
#include <ostream>

namespace qf::shell {

namespace {


// Expects a trimmed line. Empty lines count as comments, which is why execute may read the first
// character after this test.
bool isComment(std::string_view line) {
  return line.empty() || line[0] == '*' || line.starts_with("&&") || line[0] == '#';
}

// Editors put a UTF-8 byte-order mark before a script's first line.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// The size of the array includes its closing zero byte, so one is taken off to skip the mark's
// three bytes.
std::string withoutByteOrderMark(const std::string& line) {
  return line.rfind(kByteOrderMark, 0) == 0 ? line.substr(sizeof kByteOrderMark - 1) : line;
}

}  // namespace

std::string upperCase(std::string text) {
  // The cast to unsigned char matters: toupper is undefined for negative values, which letters
  // beyond ASCII can be as plain char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

namespace {

// Whether `word` is the first word.size() letters of `upperWord`, ignoring
// case: in place, as scripts ask this of every word of every command.
bool beginsWord(std::string_view word, std::string_view upperWord) {
  // `word` must not be longer than `upperWord`, or the index runs past its end; both callers
  // compare the lengths first.
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(word[i])) != static_cast<unsigned char>(upperWord[i])) return false;
  }
  return true;
}

}  // namespace

// A word matches whole or shortened to no fewer than four letters: SELE and SELECT match SELECT,
// SEL does not, and USE matches only as USE. The keyword must be given in upper case.
bool isKeyword(std::string_view word, std::string_view keyword) {
  if (word.size() > keyword.size() || (word.size() < 4 && word.size() != keyword.size())) return false;
  return beginsWord(word, keyword);
}

bool sameWord(std::string_view word, std::string_view upperWord) {
  return word.size() == upperWord.size() && beginsWord(word, upperWord);
}

// Quotes hold blanks together and are dropped, and text touching them joins the same word. An
// unclosed quote runs to the end of the text.
std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string current;
  char quote = '\0';
  bool inWord = false;
  for (char c : text) {
    if (quote != '\0') {
      if (c == quote) quote = '\0';
      else current += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      // Marks a word even if nothing follows inside the quotes, so "" gives an empty word rather
      // than none.
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(current);
      current.clear();
      inWord = false;
    } else {
      current += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(current);
  return words;
}

// Returns where the word starts in the text, or npos: INTO in "CODE INTO PARTS" gives 5. The scan
// begins at 0 whatever `from` is, as it must know whether a quote is open there.
std::size_t findKeyword(const std::string& text, const char* keyword, std::size_t from) {
  char quote = '\0';
  std::size_t begin = std::string::npos;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // One blank is imagined past the end, so the last word is closed and compared like the others.
    char c = i < text.size() ? text[i] : ' ';
    if (quote != '\0') {
      if (c == quote) quote = '\0';
      continue;
    }
    // The quote mark is itself the start of the word, so a keyword written in quotes does not
    // match.
    if (c == '"' || c == '\'') quote = c;
    bool blank = c == ' ' || c == '\t';
    if (!blank && begin == std::string::npos) begin = i;
    if (blank && begin != std::string::npos) {
      if (begin >= from && isKeyword(std::string_view(text).substr(begin, i - begin), keyword)) return begin;
      begin = std::string::npos;
    }
  }
  return std::string::npos;
}

// Semicolons inside quotes do not split, and the quotes stay in the parts for the handlers to
// read. Empty parts, as from "USE A;;LIST", are kept; execute passes over them as comments.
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

// The order counts where groups share a command name: the first one registered gets the word, and
// handOn moves to later ones. relationCommands therefore has to come before settingsCommands,
// whose SET passes nothing on.
Shell::Shell(host::Engine& engine, std::ostream& out)
    : engine_(engine), out_(out), expressions_(std::make_unique<ExpressionCache>()) {
  addCommands(coreCommands());
  addCommands(indexCommands());
  addCommands(relationCommands());
  addCommands(maintenanceCommands());
  addCommands(tableCommands());
  addCommands(createCommands());
  addCommands(valueCommands());
  addCommands(insertCommands());
  addCommands(listCommands());
  addCommands(totalCommands());
  addCommands(queryCommands());
  addCommands(memoCommands());
  addCommands(navigationCommands());
  addCommands(settingsCommands());
  addCommands(checkCommands());
  addCommands(transferCommands());
  addCommands(filterBuilderCommands());
}

Shell::~Shell() {
  // The programs go before the areas they were compiled in.
  expressions_->clear();
  // The folder name is set only once a scratch table has been started. The area is freed before
  // its folder is removed, and the error code overload keeps a failed removal from throwing out of
  // the destructor.
  if (scratchFolder_.empty()) return;
  task().freeWorkArea(kScratchArea);
  std::error_code ignored;
  std::filesystem::remove_all(scratchFolder_, ignored);
}

// Selects and returns an area with an open table: the selected one if it has a table, otherwise a
// scratch table with one field and one record, made on first need. `selected_` stays as it is, so
// area() later brings the task back to the user's area.
WORKAREA* Shell::expressionArea() {
  WORKAREA* wa = task().workArea(selected_);
  if (wa != nullptr && wa->dbfArea != nullptr) {
    task().select(selected_);
    return wa;
  }
  WORKAREA* scratch = task().workArea(kScratchArea);
  if (scratch == nullptr || scratch->dbfArea == nullptr) {
    if (scratch == nullptr) scratch = task().newWorkArea(kScratchArea);
    if (scratch == nullptr) return nullptr;
    // The process id in the name keeps shells running side by side out of each other's scratch
    // files.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("qorfox-shell-" + std::to_string(platform::currentProcessId()));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    scratchFolder_ = folder.string();
    std::string name = (folder / "SCRATCH.DBF").string();
    char alias[] = "QFSCRATCH";
    DBOPENINFO info{kScratchArea, name.c_str(), alias, 0, 0};
    DBFIELDINFO field{"X", kValueText, 0, 1, 0};
    task().select(kScratchArea);
    // The steps build on each other, and the chain stops at the first failure. dbfAddField is the
    // odd one: 0 is its success.
    bool made = methods().dbfNew(scratch, &info) && methods().dbfSetFieldExtent(scratch, 1) &&
                methods().dbfAddField(scratch, &field) == 0 && methods().dbfCreate(scratch) &&
                methods().dbfAppend(scratch, 0);
    if (!made) return nullptr;
  }
  task().select(kScratchArea);
  return scratch;
}

void Shell::forgetExpressions() { expressions_->clear(); }

void Shell::select(std::uint16_t number) {
  selected_ = number;
  task().select(number);
}

// Selects again each time, because expressionArea and flushTables move the task's selection. The
// area is made if it does not exist yet; null comes back after an error if a table is needed and
// none is open.
WORKAREA* Shell::area(bool needTable) {
  task().select(selected_);
  WORKAREA* wa = task().workArea(selected_);
  if (wa == nullptr) wa = task().newWorkArea(selected_);
  if (needTable && (wa == nullptr || wa->dbfArea == nullptr)) {
    printError("no table is open in area " + std::to_string(selected_));
    return nullptr;
  }
  return wa;
}

void Shell::addCommands(const std::vector<Command>& commands) {
  for (const Command& command : commands) {
    std::string name = command.name;
    // As isKeyword takes them: the name, or four letters of it or more.
    for (std::size_t length = std::min<std::size_t>(4, name.size()); length <= name.size(); ++length) {
      // SELECT is entered as SELE, SELEC and SELECT; SET only as SET. emplace keeps an entry
      // already there, so the earlier command wins a shared word. Positions are stored, as the
      // vector may move its elements while it grows.
      commandOfWord_.emplace(name.substr(0, length), commands_.size());
    }
    commands_.push_back(command);
  }
}

// The result says whether anything was printed. The queue is emptied, so a handler that prints
// early does not get its reports shown twice.
bool Shell::printErrors() {
  host::Task& t = task();
  bool any = !t.errors().empty();
  for (const host::ErrorEntry& entry : t.errors()) {
    // The message shows the report's argument, placed or after its text.
    out_ << t.formatError(entry) << '\n';
  }
  t.clearErrors();
  return any;
}

bool handOn(Shell& shell, const CommandLine& line, const char* usage) {
  bool passed = false;
  for (const Command& command : shell.commands()) {
    // Tested before `passed` is updated, so the entry that hands on is never called again itself.
    // SET EXACT ON thus goes from the relation entry to the next SET after it.
    if (passed && isKeyword(line.name, command.name)) return command.run(shell, line);
    passed = passed || command.usage == usage;
  }
  shell.printError("unknown command " + line.name);
  return false;
}

void Shell::printError(const std::string& text) { out_ << "Error: " << text << '\n'; }

bool Shell::execute(const std::string& rawLine) {
  std::string_view line = trimmedView(rawLine);
  if (isComment(line)) return true;
  CommandLine command;
  // "?" needs no blank after it.
  std::size_t nameEnd = line[0] == '?' ? 1 : line.find_first_of(" \t");
  command.name = upperCase(std::string(line.substr(0, nameEnd)));
  if (nameEnd != std::string_view::npos) command.rest = trimmedView(line.substr(nameEnd));
  // Reports left from before would otherwise be printed as this command's and make it count as
  // failed.
  task().clearErrors();
  // Commands may be shortened to four letters, as xBase users expect.
  if (auto found = commandOfWord_.find(command.name); found != commandOfWord_.end()) {
    bool ok = commands_[found->second].run(*this, command);
    // The flush stands on the left so that it runs even after a failed command.
    if (autosave_ != 0) ok = flushTables() && ok;
    bool reported = printErrors();
    // Texts the driver handed over (memo values) are printed by now.
    task().releaseTexts();
    // A handler that returned true still fails if the driver left a report.
    return ok && !reported;
  }
  printError("unknown command " + command.name + " (HELP lists the commands)");
  return false;
}

bool Shell::flushTables() {
  bool ok = true;
  for (std::uint16_t n = 1; n < kWorkAreaCount; ++n) {
    WORKAREA* wa = task().workArea(n);
    if (wa == nullptr || wa->dbfArea == nullptr) continue;
    task().select(n);
    // The flush is called before `ok` is looked at, so one failing table does not keep the rest
    // from being written.
    ok = methods().dbfFlush(wa) != 0 && ok;
  }
  task().select(selected_);
  return ok;
}

bool Shell::runStream(std::istream& in, bool prompt) {
  // The handlers set below hold a reference to `in`, so the previous ones are kept and put back
  // before the stream can go away.
  std::function<bool()> previousPrompt = task().lockPrompt;
  auto previousAsk = task().ask;
  if (prompt) {
    // Questions (SET SAFETY's) are answered the same way: only Y is yes,
    // and the end of input is no.
    task().ask = [this, &in](const std::string& question) {
      out_ << question << " (Y/N) " << std::flush;
      std::string answer;
      if (!std::getline(in, answer)) {
        out_ << '\n';
        return false;
      }
      answer = upperCase(trim(answer));
      return answer == "Y" || answer == "YES";
    };
    // The answer comes from the input the commands come from; when it has
    // ended nobody is left to answer, and the wait gives up.
    task().lockPrompt = [this, &in] {
      out_ << "Waiting for lock. Press ENTER to retry, or type N to give up: " << std::flush;
      std::string answer;
      if (!std::getline(in, answer)) {
        out_ << '\n';
        return false;
      }
      answer = upperCase(trim(answer));
      // Here anything but N or NO means another try, an empty line included; the questions above
      // need a clear yes.
      return answer != "N" && answer != "NO";
    };
  }
  bool allOk = true;
  std::string line;
  for (bool first = true; !quit_; first = false) {
    if (prompt) out_ << ". " << std::flush;
    if (!std::getline(in, line)) break;
    if (first) line = withoutByteOrderMark(line);
    // A failed command is remembered for the result but does not stop the ones after it.
    if (!execute(line)) allOk = false;
  }
  // Runs while the prompts are still in place, and after QUIT as well, so changes are written
  // however the loop ended.
  if (!finish()) allOk = false;
  if (prompt) {
    task().lockPrompt = previousPrompt;
    task().ask = previousAsk;
  }
  return allOk;
}

bool Shell::runCommandString(const std::string& commands) {
  bool allOk = true;
  for (const std::string& command : splitCommands(commands)) {
    if (quit_) break;
    if (!execute(command)) allOk = false;
  }
  // finish comes first in the condition because it must write the tables even when a command has
  // failed.
  return finish() && allOk;
}

bool Shell::finish() {
  if (autosave_ != 0) return true;  // written after each command already
  bool ok = flushTables();
  bool reported = printErrors();
  return ok && !reported;
}

}  // namespace qf::shell
