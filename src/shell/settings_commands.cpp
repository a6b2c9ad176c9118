// SET commands: the task's switches and formats.
#include <cstring>
#include <ostream>

#include "shell/command_text.h"
#include "shell/navigation_commands.h"
#include "shell/query_commands.h"
#include "shell/shell.h"

namespace qf::shell {

namespace {

// Leaves `target` as it was on any other word, the empty one included, so a mistyped command
// changes no setting.
bool onOff(Shell& shell, const std::string& word, std::int32_t& target) {
  std::string w = upperCase(word);
  if (w == "ON") target = 1;
  else if (w == "OFF") target = 0;
  else {
    shell.printError("SET: ON or OFF");
    return false;
  }
  return true;
}

// Named date styles, as users of such shells know them.
const char* namedDateFormat(const std::string& name) {
  struct Style {
    const char* name;
    const char* format;
  };
  // Names are compared whole, without regard to case; a shortened name finds no style and is then
  // taken as a format.
  static const Style styles[] = {{"AMERICAN", "MM/DD/YY"}, {"ANSI", "YY.MM.DD"},   {"BRITISH", "DD/MM/YY"},
                                 {"FRENCH", "DD/MM/YY"},   {"GERMAN", "DD.MM.YY"}, {"ITALIAN", "DD-MM-YY"},
                                 {"JAPAN", "YY/MM/DD"},    {"USA", "MM-DD-YY"}};
  for (const Style& style : styles) {
    if (upperCase(name) == style.name) return style.format;
  }
  return nullptr;
}

// The task's date format gives a four-digit year by "CCYY"; "YYYY", as
// people write it, is taken to mean that.
std::string withCentury(std::string format) {
  // Only the first two of the four letters are replaced, so the length stays: "MM/DD/YYYY" has the
  // year at 6 and becomes "MM/DD/CCYY". A year already led by C is left alone.
  std::size_t at = format.find("YYYY");
  if (at != std::string::npos && (at == 0 || format[at - 1] != 'C')) format.replace(at, 2, "CC");
  return format;
}

// The format itself is the only record of the century setting; there is no separate switch to keep
// in step.
bool showsCentury(const std::string& format) { return format.find('C') != std::string::npos; }

// SET CENTURY: the year of the format as "CCYY" or as "YY". Formats with no
// two-digit year to widen stay as they are.
std::string centuryAs(std::string format, bool on) {
  // Works on the first YY and the run of C before it. Turning on makes "DD/MM/YY" into
  // "DD/MM/CCYY"; turning off finds the run from 6 to 8 and erases those two characters. With no C
  // to erase, the erase has length 0 and changes nothing.
  std::size_t at = format.find("YY");
  if (at == std::string::npos) return format;
  std::size_t centuryStart = at;
  while (centuryStart > 0 && format[centuryStart - 1] == 'C') --centuryStart;
  if (on && centuryStart == at) return format.insert(at, "CC");
  if (!on) return format.erase(centuryStart, at - centuryStart);
  return format;
}

bool storeDateFormat(Shell& shell, TaskContext& task, const std::string& format) {
  // A format as long as the field is refused too, which keeps a zero byte at its end. The test
  // comes before any write, so a refused format leaves the old one in force; CENTURY ON can fail
  // this way, as it adds two characters.
  if (format.empty() || format.size() >= sizeof task.dateFormat) {
    shell.printError("SET DATE [FORMAT [TO]] format (at most 12 characters) or a style such as BRITISH");
    return false;
  }
  // Clearing first keeps the tail of a longer old format from showing behind a shorter new one.
  std::memset(task.dateFormat, 0, sizeof task.dateFormat);
  std::memcpy(task.dateFormat, format.data(), format.size());
  return true;
}

// The read is bounded by the field's size, so it ends there even if no zero byte is found.
std::string dateFormatOf(const TaskContext& task) {
  return std::string(task.dateFormat, strnlen(task.dateFormat, sizeof task.dateFormat));
}

// Without words it prints the settings. Otherwise the first word picks the setting: DATE must be
// written out, while the others may be shortened to four letters.
bool set(Shell& shell, const CommandLine& line) {
  std::vector<std::string> words = splitWords(line.rest);
  TaskContext& task = shell.task().context();
  if (words.empty()) {
    shell.out() << "DATE FORMAT " << dateFormatOf(task) << "  DELETED " << (task.deletedSwitch ? "ON" : "OFF")
                << "  EXACT " << (task.exactSwitch ? "ON" : "OFF") << "  SOFTSEEK " << (task.softSeek ? "ON" : "OFF")
                << "  LOCKWAIT " << task.lockWait << "  MEMOBLOCK " << task.memoBlockSize << "  CENTURY "
                << (showsCentury(dateFormatOf(task)) ? "ON" : "OFF") << "  SAFETY " << (shell.safety() ? "ON" : "OFF")
                << '\n';
    return true;
  }
  std::string what = upperCase(words[0]);
  // The last word is the value, so "DELETED ON" and "DELETED TO ON" do the same. With no value it
  // is empty, which onOff and the number check both refuse.
  std::string value = words.size() > 1 ? words.back() : "";
  if (what == "DATE") {
    // The format may hold blanks: it is everything after DATE [FORMAT] [TO].
    std::size_t first = 1;
    if (first < words.size() && isKeyword(words[first], "FORMAT")) ++first;
    if (first < words.size() && upperCase(words[first]) == "TO") ++first;
    std::string format;
    // splitWords has dropped quotes and blanks, so the words are joined again with one blank
    // between them; blanks inside quotes survive.
    for (std::size_t i = first; i < words.size(); ++i) format += (i > first ? " " : "") + words[i];
    // A style keeps the century setting.
    if (const char* named = namedDateFormat(format)) format = centuryAs(named, showsCentury(dateFormatOf(task)));
    return storeDateFormat(shell, task, withCentury(format));
  }
  if (isKeyword(what, "CENTURY")) {
    std::int32_t on = 0;
    // onOff prints its own error, so the usage is printed only for a wrong number of words.
    if (words.size() != 2 || !onOff(shell, value, on)) {
      if (words.size() != 2) shell.printError("SET CENTURY ON or OFF");
      return false;
    }
    return storeDateFormat(shell, task, centuryAs(dateFormatOf(task), on != 0));
  }
  if (isKeyword(what, "SCOPE")) {
    // The bounds are expressions: the text after SCOPE as typed.
    std::size_t end = line.rest.find_first_of(" \t");
    // The words have lost their quotes, which a string bound needs, so the raw text is cut at the
    // first blank instead.
    return setScope(shell, end == std::string::npos ? "" : line.rest.substr(end));
  }
  if (isKeyword(what, "FILTER") || isKeyword(what, "QUERY")) {
    WORKAREA* wa = shell.area();
    if (wa == nullptr) return false;
    // The condition is the text after the word as typed.
    std::string rest = trim(line.rest);
    std::size_t end = rest.find_first_of(" \t");
    std::string condition = end == std::string::npos ? "" : rest.substr(end);
    return isKeyword(what, "FILTER") ? setFilter(shell, wa, condition) : setQuery(shell, wa, condition);
  }
  if (isKeyword(what, "DELETED")) return onOff(shell, value, task.deletedSwitch);
  if (isKeyword(what, "EXACT")) return onOff(shell, value, task.exactSwitch);
  if (isKeyword(what, "SOFTSEEK")) return onOff(shell, value, task.softSeek);
  if (isKeyword(what, "SAFETY")) return onOff(shell, value, shell.safety());
  // execute looks at this switch after the command has run, so the ON command itself already
  // writes the open tables.
  if (isKeyword(what, "AUTOSAVE")) return onOff(shell, value, shell.autosave());
  if (isKeyword(what, "LOCKWAIT") || isKeyword(what, "MEMOBLOCK")) {
    char* end = nullptr;
    long number = std::strtol(value.c_str(), &end, 10);
    // An empty value needs its own test, because strtol stops at once on the closing zero byte and
    // would pass it as 0. The test on `end` refuses "12x", and the upper bound is the most the
    // 16-bit fields can hold.
    if (value.empty() || *end != '\0' || number < 0 || number > 65535) {
      shell.printError("SET " + what + ": a number from 0 to 65535");
      return false;
    }
    (isKeyword(what, "LOCKWAIT") ? task.lockWait : task.memoBlockSize) = static_cast<std::uint16_t>(number);
    return true;
  }
  shell.printError("SET: DATE, CENTURY, DELETED, FILTER, QUERY, EXACT, SOFTSEEK, SCOPE, LOCKWAIT, MEMOBLOCK, SAFETY or AUTOSAVE");
  return false;
}

}  // namespace

// This handler passes nothing on: a word it does not know ends in its error. A further SET entry
// must therefore be registered before this one to be reached.
std::vector<Command> settingsCommands() {
  return {{"SET",
           "SET [DATE fmt | CENTURY | DELETED | EXACT | SOFTSEEK | SAFETY | AUTOSAVE on/off | LOCKWAIT n | MEMOBLOCK n | "
           "SCOPE TO [low [, high]] | FILTER TO [condition] | QUERY TO [condition]]",
           "shows or changes the task's settings", set}};
}

}  // namespace qf::shell
