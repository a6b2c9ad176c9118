// Record and area functions: all answer for the running expression's area.
#include <cstring>

#include "expr/builtins.h"
#include "expr/function_support.h"
#include "frame/method_table.h"

namespace qf::expr {

namespace {

constexpr std::size_t kMaxFieldName = 10;

enum class AreaFlag { eof, bof, found };

// The flags are packed members: read by name, never through a pointer.
void resultFlag(ValueSlot* first, TaskContext& task, AreaFlag flag) {
  const DbfArea* area = expressionTable(task);
  std::int32_t value = 0;
  if (area != nullptr) {
    value = flag == AreaFlag::eof ? area->eofFlag : flag == AreaFlag::bof ? area->bofFlag : area->foundFlag;
  }
  resultLogical(task, *first, value != 0);
}

// Field names as written may carry blanks around them.
std::size_t trimmedName(const ValueSlot& slot, char* name, std::size_t size) {
  std::size_t start = 0;
  std::size_t end = slotLength(slot);
  while (start < end && slot.data[start] <= ' ') ++start;
  while (end > start && slot.data[end - 1] <= ' ') --end;
  std::size_t n = end - start;
  if (n >= size) n = size - 1;
  std::memcpy(name, slot.data + start, n);
  name[n] = '\0';
  return n;
}

// Clears the expression area's key-evaluation flag while a field is read
// through the host, and puts it back.
class KeyEvaluationCleared {
 public:
  explicit KeyEvaluationCleared(WORKAREA* wa) : wa_(wa), saved_(wa != nullptr ? wa->keyEvaluation : 0) {
    if (wa_ != nullptr) wa_->keyEvaluation = 0;
  }
  ~KeyEvaluationCleared() {
    if (wa_ != nullptr) wa_->keyEvaluation = saved_;
  }
  KeyEvaluationCleared(const KeyEvaluationCleared&) = delete;
  KeyEvaluationCleared& operator=(const KeyEvaluationCleared&) = delete;

 private:
  WORKAREA* wa_;
  std::int32_t saved_;
};

}  // namespace

void functionRecno(ValueSlot* first, TaskContext& task) {
  const DbfArea* area = expressionTable(task);
  resultNumber(task, *first, area != nullptr ? area->recordNumber : 0);
}

void functionRecCount(ValueSlot* first, TaskContext& task) {
  std::int32_t count = 0;
  if (expressionTable(task) != nullptr) dbfRecCount(expressionWorkArea(task), &count);
  resultNumber(task, *first, count);
}

void functionDeleted(ValueSlot* first, TaskContext& task) {
  const DbfArea* area = expressionTable(task);
  std::uint8_t flag = area != nullptr && area->recordLength > 0 ? area->recordBuffer[0] : ' ';
  resultLogical(task, *first, flag == '*' || flag == 'D');
}

void functionEof(ValueSlot* first, TaskContext& task) { resultFlag(first, task, AreaFlag::eof); }
void functionBof(ValueSlot* first, TaskContext& task) { resultFlag(first, task, AreaFlag::bof); }
void functionFound(ValueSlot* first, TaskContext& task) { resultFlag(first, task, AreaFlag::found); }

void functionAlias(ValueSlot* first, TaskContext& task) {
  const DbfArea* area = expressionTable(task);
  char alias[sizeof area->alias] = {};
  if (area != nullptr) std::memcpy(alias, area->alias, sizeof alias);
  resultText(task, *first, alias, strnlen(alias, sizeof alias - 1));
}

void functionSelect(ValueSlot* first, TaskContext& task) { resultNumber(task, *first, task.expressionArea); }

// QX_VFGET(field, n, name): the first n bytes of the named field's stored
// data, asked of the host by the name the expression wrote. Bytes beyond
// the field's length are blanks: the record's next fields are not its data.
void functionFieldBytes(ValueSlot* first, TaskContext& task) {
  std::int32_t count = slotInteger(first[1]);
  if (count < 0) return failSilently(first[0]);
  char name[kMaxFieldName + 2];
  trimmedName(first[2], name, sizeof name);
  if (!EnsureResultRoom(task, first[0], static_cast<std::size_t>(count) + 1)) return;
  std::size_t n = static_cast<std::size_t>(count);
  std::memset(first[0].data, ' ', n);
  {
    HostModeGuard mode;
    KeyEvaluationCleared keyEvaluation(expressionWorkArea(task));
    const std::uint8_t* stored = host()->fieldBytes(name);
    std::size_t length = stored != nullptr ? host()->fieldLength(name) : 0;
    if (length > n) length = n;
    if (length > 0) std::memcpy(first[0].data, stored, length);
  }
  first[0].data[n] = 0;
  first[0].type = kTypeCharacter;
  first[0].length = static_cast<std::int16_t>(n);
}

}  // namespace qf::expr
