#include "shell/record_scope.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "shell/command_text.h"
#include "shell/compiled_expression.h"
#include "shell/field_access.h"

namespace qf::shell {

namespace {

// Offsets into the text, with end one past the last character, so that a clause of several words
// can be cut out with its original spacing.
struct Word {
  std::size_t begin, end;
};

// Words outside quotes, brackets and parentheses: a clause word inside a
// text literal or a function's arguments is not a clause.
std::vector<Word> topLevelWords(const std::string& text) {
  std::vector<Word> words;
  words.reserve(16);
  char quote = '\0';
  int depth = 0;
  std::size_t begin = std::string::npos;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    char c = i < text.size() ? text[i] : ' ';
    bool blank = c == ' ' || c == '\t';
    if (quote != '\0') {
      if (c == quote) quote = '\0';
      if (i < text.size()) continue;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      quote = ']';
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && depth > 0) {
      --depth;
    }
    if (blank && depth == 0 && quote == '\0') {
      if (begin != std::string::npos) words.push_back({begin, i});
      begin = std::string::npos;
    } else if (begin == std::string::npos) {
      begin = i;
    }
  }
  if (begin != std::string::npos) words.push_back({begin, text.size()});  // an unclosed quote
  return words;
}

bool wholeNumber(std::string_view word, std::int64_t& out) {
  if (word.empty() || word.size() > 24) return false;
  std::string text(word);
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE) return false;
  out = value;
  return true;
}

enum class Clause { none, all, next, record, rest, forCondition, whileCondition };

// Which clause word `word` is (or an abbreviation of); asked of every word
// of every command that takes a scope.
Clause clauseOf(std::string_view word) {
  if (word.size() < 3 || word.size() > 6) return Clause::none;
  switch (std::toupper(static_cast<unsigned char>(word[0]))) {
    case 'A': return isKeyword(word, "ALL") ? Clause::all : Clause::none;
    case 'N': return isKeyword(word, "NEXT") ? Clause::next : Clause::none;
    case 'R':
      if (isKeyword(word, "RECORD")) return Clause::record;
      return isKeyword(word, "REST") ? Clause::rest : Clause::none;
    case 'F': return isKeyword(word, "FOR") ? Clause::forCondition : Clause::none;
    case 'W': return isKeyword(word, "WHILE") ? Clause::whileCondition : Clause::none;
    default: return Clause::none;
  }
}

// A condition of the walk: none passes every record.
class Condition {
 public:
  Condition(Shell& shell, WORKAREA* wa) : expression_(shell, wa) {}
  // An empty text succeeds without compiling anything, and test() takes the uncompiled state as a
  // pass.
  bool compile(const std::string& text) { return text.empty() || expression_.compile(text); }
  // 1 when the record passes, 0 when not, -1 after an error.
  int test() {
    if (!expression_.compiled()) return 1;
    bool passes = false;
    if (!expression_.logical(passes)) return -1;
    return passes ? 1 : 0;
  }

 private:
  CompiledExpression expression_;
};

bool atEnd(Shell& shell, WORKAREA* wa) {
  std::int32_t eof = 0;
  shell.methods().dbfEof(wa, &eof);
  return eof != 0;
}

bool deletedNow(Shell& shell, WORKAREA* wa) {
  std::uint16_t deleted = 0;
  shell.methods().dbfDeleted(wa, &deleted);
  return deleted != 0;
}

// Whether this area holds the lock of `record`: the file lock, the single
// lock, or the record in its list.
bool holdsLockOf(Shell& shell, WORKAREA* wa, std::int32_t record) {
  const DbfArea* area = wa->dbfArea;
  if (area->lockState == 1 || area->singleLock == record) return true;
  // Two calls: the first asks for the number of listed locks, the second fills an array of that
  // size. The cheaper checks of the area's own fields come before them.
  DBLOCKINFO count{};
  count.method = 5;
  shell.methods().dbfLock(wa, &count);
  if (count.count == 0) return false;
  std::vector<std::int32_t> listed(count.count);
  DBLOCKINFO list{};
  list.method = 4;
  list.records = listed.data();
  shell.methods().dbfLock(wa, &list);
  for (std::int32_t number : listed) {
    if (number == record) return true;
  }
  return false;
}

}  // namespace

bool parseScope(Shell& shell, const std::string& command, const std::string& text, RecordScope::Reach byDefault,
                RecordScope& scope, std::string& rest) {
  scope = RecordScope{};
  rest.clear();
  rest.reserve(text.size());
  std::vector<Word> words = topLevelWords(text);
  auto wordAt = [&](std::size_t i) {
    return std::string_view(text).substr(words[i].begin, words[i].end - words[i].begin);
  };
  bool reachGiven = false;
  auto setReach = [&](RecordScope::Reach reach, std::string_view word) {
    if (reachGiven) {
      shell.printError(command + ": one scope only (" + std::string(word) + " after another)");
      return false;
    }
    reachGiven = true;
    scope.reach = reach;
    scope.given = true;
    return true;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = wordAt(i);
    const Clause clause = clauseOf(word);
    std::int64_t number = 0;
    bool numbered = (clause == Clause::next || clause == Clause::record) && i + 1 < words.size() &&
                    wholeNumber(wordAt(i + 1), number);
    if (clause == Clause::all || clause == Clause::rest) {
      if (!setReach(clause == Clause::all ? RecordScope::Reach::all : RecordScope::Reach::rest, word)) return false;
    } else if (numbered) {
      bool next = clause == Clause::next;
      if (number < 1 || number > std::numeric_limits<std::int32_t>::max()) {
        shell.printError(command + ": " + upperCase(std::string(word)) + " takes a number from 1 to 2147483647");
        return false;
      }
      if (!setReach(next ? RecordScope::Reach::next : RecordScope::Reach::record, word)) return false;
      scope.count = number;
      ++i;
    } else if (clause == Clause::forCondition || clause == Clause::whileCondition) {
      std::string& condition = clause == Clause::forCondition ? scope.forCondition : scope.whileCondition;
      std::size_t end = i + 1;
      while (end < words.size() && clauseOf(wordAt(end)) == Clause::none) ++end;
      if (!condition.empty() || end == i + 1) {
        shell.printError(command + ": " + upperCase(std::string(word)) + " takes one condition");
        return false;
      }
      condition = trim(text.substr(words[i + 1].begin, words[end - 1].end - words[i + 1].begin));
      scope.given = true;
      i = end - 1;
    } else {
      if (!rest.empty()) rest += ' ';
      rest += word;
    }
  }
  if (!reachGiven) {
    if (!scope.whileCondition.empty()) scope.reach = RecordScope::Reach::rest;
    else if (!scope.forCondition.empty()) scope.reach = RecordScope::Reach::all;
    else scope.reach = byDefault;
  }
  return true;
}

bool goToEdge(Shell& shell, WORKAREA* wa, bool top) {
  // In a scope that holds no key the driver answers 0 at the end, without
  // a report: the set is empty.
  const std::size_t reports = shell.task().errors().size();
  const DriverMethodTable& m = shell.methods();
  if ((top ? m.dbfGoTop(wa) : m.dbfGoBottom(wa)) != 0) return true;
  return shell.task().errors().size() == reports && atEnd(shell, wa);
}

bool forEachInScope(Shell& shell, WORKAREA* wa, const RecordScope& scope, const std::function<bool()>& perRecord) {
  const DriverMethodTable& m = shell.methods();
  Condition forCondition(shell, wa), whileCondition(shell, wa);
  if (!forCondition.compile(scope.forCondition) || !whileCondition.compile(scope.whileCondition)) return false;
  std::int64_t remaining = std::numeric_limits<std::int64_t>::max();
  switch (scope.reach) {
    case RecordScope::Reach::all:
      if (!goToEdge(shell, wa, true)) return false;
      break;
    case RecordScope::Reach::record: {
      std::int32_t count = recordCountOf(shell, wa);
      if (scope.count > count) {
        shell.printError("RECORD " + std::to_string(scope.count) + ": the table has " + std::to_string(count) +
                         " records");
        return false;
      }
      if (!m.dbfGo(wa, static_cast<std::uint32_t>(scope.count))) return false;
      remaining = 1;
      break;
    }
    case RecordScope::Reach::next:
      remaining = scope.count;
      break;
    case RecordScope::Reach::current:
      remaining = 1;
      break;
    case RecordScope::Reach::rest:
      break;
  }
  // The walk moves over visible records only (the driver's filter, query,
  // scope and deleted switch); a record named by number is shown unless it
  // is deleted under SET DELETED ON.
  bool oneRecord = scope.reach == RecordScope::Reach::record || scope.reach == RecordScope::Reach::current;
  bool asItIs = scope.bare() && scope.reach == RecordScope::Reach::current;
  bool hideDeleted = oneRecord && !asItIs && shell.task().context().deletedSwitch != 0;
  while (remaining > 0 && !atEnd(shell, wa)) {
    if (!(hideDeleted && deletedNow(shell, wa))) {
      int going = whileCondition.test();
      if (going <= 0) return going == 0;
      int passes = forCondition.test();
      if (passes < 0) return false;
      if (passes > 0 && !perRecord()) return false;
      if (--remaining == 0) break;
    } else {
      break;
    }
    if (!m.dbfSkipFilter(wa, 1)) return false;
  }
  return true;
}

// Takes a lock only on a shared table, for a real record whose lock is not yet held, and releases
// only what it took, so a lock held before stays.
bool withRecordLock(Shell& shell, WORKAREA* wa, const std::function<bool()>& change) {
  std::int32_t record = currentRecordNumber(shell, wa);
  bool lockedHere = false;
  if (wa->dbfArea->shared && record > 0 && !holdsLockOf(shell, wa, record)) {
    DBLOCKINFO info{};
    info.method = 2;
    info.record = record;
    shell.methods().dbfLock(wa, &info);
    if (info.result == 0) {
      shell.printError("record " + std::to_string(record) + " is locked by another user");
      return false;
    }
    lockedHere = true;
  }
  bool ok = change();
  if (!lockedHere) return ok;
  // Written before the lock goes, so that no other change comes in between.
  ok = shell.methods().dbfFlush(wa) != 0 && ok;
  // The unlock stands first in the condition so that it runs even when the change or the flush
  // failed.
  return shell.methods().dbfUnlock(wa, static_cast<std::uint32_t>(record)) != 0 && ok;
}

bool changeInScope(Shell& shell, WORKAREA* wa, const RecordScope& scope, const std::function<bool()>& change) {
  // A bare change is of the current record, even the phantom one after the
  // last, so that the change itself can say there is no record to change.
  if (scope.bare()) return withRecordLock(shell, wa, change);
  const DriverMethodTable& m = shell.methods();
  // In record order a change moves no record, and the walk changes each as
  // it reaches it: one read of each record fewer, which counts in a shared
  // table.
  std::uint16_t order = 0;
  m.dbfOrderInfo(wa, 1, &order);
  if (order == 0) return forEachInScope(shell, wa, scope, [&] { return withRecordLock(shell, wa, change); });
  // In a controlling order a change can move its record (a new key, a
  // record leaving a FOR order, a deletion under SET DELETED ON), and a walk
  // going on from its new place would pass over records or reach some
  // again. So the scope is listed first, in the order's sequence as it
  // stands, and each listed record is then gone to and changed.
  std::vector<std::uint32_t> records;
  bool listed = forEachInScope(shell, wa, scope, [&] {
    records.push_back(static_cast<std::uint32_t>(currentRecordNumber(shell, wa)));
    return true;
  });
  if (!listed) return false;
  // Where the walk ended: the last record NEXT or RECORD reached, the first
  // one WHILE refused, or the end (0: the phantom record after the last,
  // however many records other processes added meanwhile).
  std::uint32_t reached = atEnd(shell, wa) ? 0 : static_cast<std::uint32_t>(currentRecordNumber(shell, wa));
  for (std::uint32_t record : records) {
    if (!m.dbfGo(wa, record) || !withRecordLock(shell, wa, change)) return false;
  }
  if (records.empty() || records.back() != reached) m.dbfGo(wa, reached);  // to the phantom record answers 0
  return true;
}

}  // namespace qf::shell
