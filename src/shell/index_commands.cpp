// Index commands: INDEX ON, SET INDEX, SET ORDER, REINDEX and DISPLAY
// INDEXES. SET and DISPLAY are shared words: this group sees them first and
// hands every other SET or DISPLAY to the command registered after it.
#include <cctype>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "host/task.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "res/messages.h"
#include "shell/command_text.h"
#include "shell/progress_bar.h"
#include "shell/shell.h"

namespace qf::shell {

namespace {

constexpr const char* kSetUsage = "SET INDEX TO [file, ...] | SET ORDER TO [n | [TAG] name [OF file]]";
constexpr const char* kDisplayUsage = "DISPLAY INDEXES";

// The order methods' parameter records, filled for one call.
struct OrderCall {
  VALUE argument{};
  VALUE result{};
  DBORDERINFO info{};
  explicit OrderCall(const char* text) {
    argument.type = kValueText;
    // The text is not copied here, so it must outlive the driver call that uses this record.
    argument.payload.pointer = const_cast<char*>(text);
    // `info` points at members of this same object, so a copied OrderCall would still refer to the
    // original's argument and result.
    info.bag = &argument;
    info.result = &result;
  }
  explicit OrderCall(std::uint16_t number) {
    // An order number travels in the first two payload bytes, with the value's type left at zero.
    std::memcpy(argument.payload.bytes, &number, sizeof number);
    info.bag = &argument;
    info.result = &result;
  }
  std::uint16_t number() const {
    std::uint16_t n = 0;
    std::memcpy(&n, result.payload.bytes, sizeof n);
    return n;
  }
};

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The keywords of a clause command at word boundaries outside quotes and
// parentheses: each keyword with the text up to the next one.
std::vector<std::pair<std::string, std::string>> clauses(const std::string& text,
                                                         const std::vector<const char*>& keywords) {
  std::vector<std::pair<std::string, std::string>> out;
  // The first entry has an empty keyword and holds whatever stands before the first real one. "ON
  // name TAG n" gives ("", ""), ("ON", "name") and ("TAG", "n").
  std::string current = "";
  std::string body;
  int depth = 0;
  char quote = 0;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    // Inside quotes everything is copied unread, so a bracket or keyword in a string changes
    // neither the depth nor the split.
    if (quote != 0) {
      if (c == quote) quote = 0;
      body += c;
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    if (c == '(' || c == '[') ++depth;
    // A closing bracket without an opening one is ignored, which keeps the depth from going below
    // zero and hiding later keywords.
    if ((c == ')' || c == ']') && depth > 0) --depth;
    bool boundary = i == 0 || !isWordChar(text[i - 1]);
    if (depth == 0 && boundary && isWordChar(c)) {
      // The whole word is taken before it is compared, so a field called ONTIME is not split at
      // ON.
      std::size_t end = i;
      while (end < text.size() && isWordChar(text[end])) ++end;
      std::string word = upperCase(text.substr(i, end - i));
      bool matched = false;
      for (const char* keyword : keywords) {
        if (word == keyword) {
          out.emplace_back(current, trim(body));
          current = keyword;
          body.clear();
          matched = true;
          break;
        }
      }
      if (matched) {
        i = end;
        continue;
      }
      body += text.substr(i, end - i);
      i = end;
      continue;
    }
    body += c;
    ++i;
  }
  // The last clause has no keyword after it to close it, so it is added here.
  out.emplace_back(current, trim(body));
  return out;
}

// The longest key or FOR text an order keeps, as the driver documents it.
constexpr std::size_t kLongestOrderText = 255;

bool reported(Shell& shell, std::uint16_t code) {
  for (const host::ErrorEntry& entry : shell.task().errors()) {
    if (entry.code == code) return true;
  }
  return false;
}

// The driver's reports of a refused INDEX ON, then what the user can do about
// the ones whose message alone does not say.
void explainRefusal(Shell& shell, const std::string& key, const std::string& tag, const std::string& forText) {
  const bool badName = reported(shell, kTagNameRequired);
  const bool tooLong = reported(shell, kOrderKeyTooLong);
  shell.printErrors();
  if (badName) {
    shell.printError("'" + tag + "' is no tag name: letters, digits and underscores, starting with a letter, at most 10");
  }
  if (tooLong) {
    const bool keyTooLong = key.size() > kLongestOrderText;
    shell.printError(std::string(keyTooLong ? "the key has " : "the FOR condition has ") +
                     std::to_string(keyTooLong ? key.size() : forText.size()) +
                     " characters: an order keeps key and FOR texts of at most " +
                     std::to_string(kLongestOrderText) + " characters each");
  }
}

bool indexOn(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  auto parts = clauses(line.rest, {"ON", "TAG", "OF", "TO", "FOR", "UNIQUE", "DESCENDING", "CUSTOM"});
  std::string key, tag, bag, forText;
  bool unique = false, descending = false, custom = false, to = false, forGiven = false;
  bool usage = !parts.empty() && parts[0].second.empty();
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const auto& [keyword, text] = parts[i];
    if (keyword == "ON") key = text;
    else if (keyword == "TAG") tag = literalText(text);
    else if (keyword == "OF") bag = literalText(text);
    else if (keyword == "TO") bag = literalText(text), to = true;
    else if (keyword == "FOR") forText = text, forGiven = true;
    else if (keyword == "UNIQUE") unique = true, usage = usage && text.empty();
    else if (keyword == "DESCENDING") descending = true, usage = usage && text.empty();
    else if (keyword == "CUSTOM") custom = true, usage = usage && text.empty();
  }
  if (!usage || key.empty() || (tag.empty() == !to) || (to && bag.empty())) {
    shell.printError("INDEX ON expr TAG name [OF file] | TO file [FOR cond] [UNIQUE] [DESCENDING] [CUSTOM]");
    return false;
  }
  // Without a condition FOR would quietly index every record.
  if (forGiven && forText.empty()) {
    shell.printError("INDEX ON: FOR needs a condition");
    return false;
  }
  DBORDERCONDINFO condition{};
  condition.forText = forText.empty() ? nullptr : forText.c_str();
  condition.descending = descending ? 1 : 0;
  VALUE keyValue{};
  keyValue.type = kValueText;
  keyValue.payload.pointer = key.data();
  VALUE result{};
  DBORDERCREATEINFO info{};
  info.condition = &condition;
  info.bagName = bag.empty() ? nullptr : bag.c_str();
  info.tagName = to ? nullptr : tag.c_str();
  info.flags = static_cast<std::uint16_t>((unique ? kCreateUnique : 0) | (custom ? kCreateCustom : 0));
  info.result = &result;
  info.keyExpression = &keyValue;
  std::uint16_t made = 0;
  {
    ProgressBar bar(shell, "Indexing");
    made = shell.methods().dbfOrderCreate(wa, &info);
  }
  if (!made) {
    explainRefusal(shell, key, tag, forText);
    return false;
  }
  std::uint16_t number = 0;
  std::memcpy(&number, result.payload.bytes, sizeof number);
  shell.out() << "Order " << number << " made and selected\n";
  return true;
}

std::string infoText(Shell& shell, WORKAREA* wa, std::uint16_t code, std::uint16_t order = 0);

// True when the table's structural index (its name with .CDX) is among the
// area's open index files.
bool structuralIndexOpen(Shell& shell, WORKAREA* wa) {
  std::string table = wa->dbfArea->tablePath;
  std::size_t dot = table.find_last_of('.');
  std::size_t slash = table.find_last_of("/\\");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) table.resize(dot);
  const std::string structural = upperCase(table + ".CDX");
  // The file of an order is answered only with some order controlling.
  const DriverMethodTable& m = shell.methods();
  std::uint16_t controlling = 0;
  m.dbfOrderInfo(wa, 1, &controlling);
  bool found = false;
  for (std::uint16_t n = 1; !found && n <= wa->orderCount; ++n) {
    if (infoText(shell, wa, 8, n).empty()) continue;  // an element left empty
    OrderCall focus(n);
    found = m.dbfOrderListFocus(wa, &focus.info) != 0 && upperCase(infoText(shell, wa, 3)) == structural;
  }
  OrderCall restore(controlling);
  m.dbfOrderListFocus(wa, &restore.info);
  return found;
}

// The structural index stays open while the table is: SET INDEX TO opens
// and closes the other index files only. The driver closes a compound
// file's orders only with the whole list, so the list is cleared and the
// structural index attached again before the files named.
bool setIndex(Shell& shell, WORKAREA* wa, const std::string& files) {
  const DriverMethodTable& m = shell.methods();
  const bool structural = structuralIndexOpen(shell, wa);
  if (!m.dbfOrderListClear(wa)) return false;
  if (structural) {
    OrderCall call("");
    if (!m.dbfOrderListAdd(wa, &call.info)) return false;
  }
  if (files.empty()) return true;
  const std::uint16_t firstNamed = static_cast<std::uint16_t>(m.dbfOrderInfo(wa, 17, nullptr) + 1);
  for (const std::string& file : splitList(files)) {
    std::string name = literalText(file);
    OrderCall call(name.c_str());
    if (!m.dbfOrderListAdd(wa, &call.info)) return false;
  }
  // The first file named gives the controlling order (a single-order file
  // took it as it opened).
  std::uint16_t controlling = 0;
  m.dbfOrderInfo(wa, 1, &controlling);
  if (controlling == 0 && m.dbfOrderInfo(wa, 17, nullptr) >= firstNamed) {
    OrderCall first(firstNamed);
    return m.dbfOrderListFocus(wa, &first.info) != 0;
  }
  return true;
}

constexpr const char* kSetOrderUsage = "SET ORDER TO [n | [TAG] name [OF file]]";

// The last part of a path, upper case; without its extension unless `keep`.
std::string fileNamePart(const std::string& path, bool keepExtension) {
  std::size_t slash = path.find_last_of("/\\");
  std::string name = upperCase(slash == std::string::npos ? path : path.substr(slash + 1));
  std::size_t dot = name.rfind('.');
  if (!keepExtension && dot != std::string::npos) name.resize(dot);
  return name;
}

// The number of the order of tag `tag` in the open index file named `file`
// (its name, with or without extension): each order of that tag name is
// made controlling in turn to learn its file. 0 when none is; the
// controlling order is then the one there was.
std::uint16_t orderOfTagInFile(Shell& shell, WORKAREA* wa, const std::string& tag, const std::string& file) {
  const DriverMethodTable& m = shell.methods();
  const bool extension = fileNamePart(file, true) != fileNamePart(file, false);
  const std::string wanted = fileNamePart(file, extension);
  std::uint16_t controlling = 0;
  m.dbfOrderInfo(wa, 1, &controlling);
  for (std::uint16_t n = 1; n <= wa->orderCount; ++n) {
    char name[512] = {};
    std::memcpy(wa->resultValue, &n, sizeof n);
    if (!m.dbfOrderInfo(wa, 8, name) || upperCase(name) != upperCase(tag)) continue;
    OrderCall focus(n);
    char path[512] = {};
    if (m.dbfOrderListFocus(wa, &focus.info) && m.dbfOrderInfo(wa, 3, path) &&
        fileNamePart(path, extension) == wanted) {
      return n;
    }
  }
  OrderCall restore(controlling);
  m.dbfOrderListFocus(wa, &restore.info);
  return 0;
}

// SET ORDER TO [n | [TAG] name [OF file]]: nothing or 0 leaves natural order.
bool setOrder(Shell& shell, WORKAREA* wa, const std::string& target) {
  const DriverMethodTable& m = shell.methods();
  std::vector<std::string> words = splitWords(target);
  const bool tag = !words.empty() && upperCase(words[0]) == "TAG";
  if (tag) words.erase(words.begin());
  const bool inFile = words.size() == 3 && upperCase(words[1]) == "OF";
  if ((tag && words.empty()) || (words.size() > 1 && !inFile)) {
    shell.printError(kSetOrderUsage);
    return false;
  }
  std::uint16_t number = 0;
  const std::string name = words.empty() ? "" : literalText(words[0]);
  if (!tag && !inFile && !words.empty() && words[0].find_first_not_of("0123456789") == std::string::npos) {
    if (words[0].size() > 5 || std::stoul(words[0]) > 0xFFFF) {
      shell.printError("SET ORDER TO " + words[0] + ": no such order");
      return false;
    }
    number = static_cast<std::uint16_t>(std::stoul(words[0]));
  } else if (inFile) {
    number = orderOfTagInFile(shell, wa, name, literalText(words[2]));
    if (number == 0) {
      shell.printError("no order named " + name + " in an open index file " + literalText(words[2]));
      return false;
    }
  } else if (!name.empty()) {
    std::uint16_t word = 0xFFFF;
    std::memcpy(wa->resultValue, &word, sizeof word);
    m.dbfOrderInfo(wa, 9, const_cast<char*>(name.c_str()));
    std::memcpy(&number, wa->resultValue, sizeof number);
    if (number == 0xFFFF) {
      shell.printError("no order named " + name);
      return false;
    }
  }
  OrderCall call(number);
  return m.dbfOrderListFocus(wa, &call.info) != 0;
}

bool set(Shell& shell, const CommandLine& line) {
  std::vector<std::string> words = splitWords(line.rest);
  bool index = !words.empty() && isKeyword(words[0], "INDEX");
  bool order = !words.empty() && isKeyword(words[0], "ORDER");
  if (!index && !order) return handOn(shell, line, kSetUsage);
  std::string rest = trim(line.rest.substr(line.rest.find(words[0]) + words[0].size()));
  if (words.size() < 2 || upperCase(words[1]) != "TO") {
    shell.printError(kSetUsage);
    return false;
  }
  rest = trim(rest.substr(2));
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  return index ? setIndex(shell, wa, rest) : setOrder(shell, wa, rest);
}

bool reindex(Shell& shell, const CommandLine&) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  // For this request the answer is the return value itself, the same count displayIndexes reads,
  // so no output pointer is given.
  if (shell.methods().dbfOrderInfo(wa, 17, nullptr) == 0) {
    shell.printError("REINDEX: no index is open");
    return false;
  }
  // The bar lives until the function returns, so it covers the whole rebuild.
  ProgressBar bar(shell, "Reindexing");
  return shell.methods().dbfOrderListRebuild(wa) != 0;
}

std::string infoText(Shell& shell, WORKAREA* wa, std::uint16_t code, std::uint16_t order) {
  char text[512] = {};
  std::memcpy(wa->resultValue, &order, sizeof order);
  if (!shell.methods().dbfOrderInfo(wa, code, text)) return "";
  return text;
}

// The key count: the key number of the last key in the order's direction.
std::uint32_t keyCount(Shell& shell, WORKAREA* wa) {
  const DriverMethodTable& m = shell.methods();
  double last = 1.0;
  // The first call moves to the last key and the second asks for the number there, so they cannot
  // change places. The record position moves too, and displayIndexes puts it back.
  if (!m.dbfOrderInfo(wa, 7, &last)) return 0;
  std::uint32_t number = 0;
  m.dbfOrderInfo(wa, 4, &number);
  return number;
}

// Selects each order in turn, because file, key, flags and count are asked of the selected one.
// The controlling order and the record number are therefore noted before the loop and restored
// after it.
bool displayIndexes(Shell& shell, WORKAREA* wa) {
  const DriverMethodTable& m = shell.methods();
  std::uint16_t count = m.dbfOrderInfo(wa, 17, nullptr);
  std::uint16_t controlling = 0;
  m.dbfOrderInfo(wa, 1, &controlling);
  VALUE recnoValue{};
  recnoValue.type = kValueInt32;
  m.dbfRecno(wa, &recnoValue);
  if (count == 0) {
    shell.out() << "No index is open\n";
    return true;
  }
  std::string lastPath;
  // Nameless elements are skipped but still counted, so the numbers listed are the ones SET ORDER
  // TO takes.
  for (std::uint16_t n = 1; n <= wa->orderCount; ++n) {
    std::string name = infoText(shell, wa, 8, n);
    if (name.empty()) continue;  // an element left empty
    OrderCall focus(n);
    if (!m.dbfOrderListFocus(wa, &focus.info)) return false;
    std::string path = infoText(shell, wa, 3);
    // The file heading appears only when the path changes, so neighbouring orders of one file
    // share it.
    if (path != lastPath) shell.out() << "Index file: " << path << '\n';
    lastPath = path;
    std::uint16_t kind = 0;
    m.dbfOrderInfo(wa, 5, &kind);
    std::string flags;
    if (kind == 2 || kind == 4) flags += " UNIQUE";
    if (m.dbfOrderInfo(wa, 16, nullptr)) flags += " DESCENDING";
    if (m.dbfOrderInfo(wa, 15, nullptr)) flags += " CUSTOM";
    std::string forText = infoText(shell, wa, 11);
    // Left alignment stays set on the stream, so it is turned back after the name; otherwise the
    // next row's number would be misaligned.
    shell.out() << (n == controlling ? "* " : "  ") << std::setw(3) << n << "  " << std::left << std::setw(10) << name
                << std::right << "  key: " << infoText(shell, wa, 2);
    if (!forText.empty()) shell.out() << "  for: " << forText;
    shell.out() << flags << "  keys: " << keyCount(shell, wa) << '\n';
  }
  // With no controlling order this selects number 0, as an empty SET ORDER TO does.
  OrderCall restore(controlling);
  m.dbfOrderListFocus(wa, &restore.info);
  if (recnoValue.payload.integer > 0) m.dbfGo(wa, static_cast<std::uint32_t>(recnoValue.payload.integer));
  return true;
}

bool display(Shell& shell, const CommandLine& line) {
  std::vector<std::string> words = splitWords(line.rest);
  if (words.size() != 1 || !isKeyword(words[0], "INDEXES")) return handOn(shell, line, kDisplayUsage);
  WORKAREA* wa = shell.area();
  return wa != nullptr && displayIndexes(shell, wa);
}

}  // namespace

// SET and DISPLAY must carry the very constants their functions pass to delegate. A second literal
// with the same text could have another address, and delegate would then call the same command
// again.
std::vector<Command> indexCommands() {
  return {
      {"INDEX", "INDEX ON expr TAG name [OF file] | TO file [FOR cond] [UNIQUE] [DESCENDING] [CUSTOM]",
       "makes an order and selects it", indexOn},
      {"REINDEX", "REINDEX", "builds every open order again", reindex},
      {"SET", kSetUsage, "opens index files (the first order controls), or selects the controlling order", set},
      {"DISPLAY", kDisplayUsage, "lists the open orders: file, tag, key and FOR texts, flags, key counts", display},
  };
}

}  // namespace qf::shell
