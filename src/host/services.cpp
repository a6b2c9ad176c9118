// The host service table: every slot the driver calls.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "host/engine.h"
#include "host/key_translation.h"
#include "platform/platform.h"

namespace qf::host {

namespace {

// Guards liveBlockSizes; every access to the map is made with it held.
std::mutex gBlocksMutex;
// Each live block with the size it was asked for. Never destroyed: engines
// held in static storage free their blocks at exit.
std::unordered_map<const void*, std::size_t>& liveBlockSizes() {
  static auto* blocks = new std::unordered_map<const void*, std::size_t>;
  return *blocks;
}

// Needs a current task. The engine creates its main task only after the driver has taken the
// service table, so the services that use this are for calls made after the start.
Task& task() { return *Task::current(); }

// The current area of the current task, where field services answer.
WORKAREA* currentArea() { return task().workArea(task().context().currentArea); }

const DriverMethodTable& methods() { return task().methods(); }

// Equal lengths are settled first, so the loop can index both texts up to n. The bytes are widened
// as unsigned, which keeps characters above 127 from turning negative.
bool sameIgnoringCase(const char* a, const char* b) {
  std::size_t n = std::strlen(a);
  if (std::strlen(b) != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (platform::upperChar(static_cast<unsigned char>(a[i])) !=
        platform::upperChar(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Looks the name up in the current area, counting fields from 1. It relies on dbfFieldName leaving
// the entry it has just named in lastField, so the entry is taken at the match, before another
// call can replace it. Null stands for no area, no name or no such field.
FieldEntry* fieldByName(const char* name) {
  WORKAREA* wa = currentArea();
  if (wa == nullptr || name == nullptr) return nullptr;
  std::uint16_t count = 0;
  if (!methods().dbfFieldCount(wa, &count)) return nullptr;
  char fieldName[16];
  for (std::uint16_t k = 1; k <= count; ++k) {
    if (methods().dbfFieldName(wa, k, fieldName) && sameIgnoringCase(name, fieldName)) return wa->lastField;
  }
  return nullptr;
}

// One buffer is shared by the text answers, so a caller that needs a text for longer must copy it
// before the next such call.
char gAnswer[512];

const char* answer(const char* text) {
  // Null becomes an empty text, and a long one is cut to 511 bytes to leave room for the
  // terminator.
  std::size_t n = text ? std::min(std::strlen(text), sizeof gAnswer - 1) : 0;
  if (n) std::memcpy(gAnswer, text, n);
  gAnswer[n] = '\0';
  return gAnswer;
}

void QF_CALL beforeFlush() { ++task().beforeFlushCalls; }
const char* QF_CALL findChar(const char* text, int character) {
  return text ? std::strchr(text, character) : nullptr;
}
void QF_CALL raiseKeyService(std::uint8_t* key, std::uint16_t length, std::int32_t) { raiseKey(key, length); }
void QF_CALL lowerKeyService(std::uint8_t* key, std::uint16_t length, std::int32_t) { lowerKey(key, length); }
std::int16_t QF_CALL compareKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t length,
                                 std::int32_t, std::int32_t) {
  int c = std::memcmp(a, b, length);
  // memcmp promises only the sign of its result. Reducing it to -1, 0 or 1 keeps the narrowing
  // honest: 65536 cut to 16 bits would read as equal.
  return static_cast<std::int16_t>(c < 0 ? -1 : c > 0 ? 1 : 0);
}
void* QF_CALL allocate(std::uint32_t size) { return allocateBlock(size); }
char* QF_CALL copyText(const char* text, std::uint32_t size) { return task().keepText(text, size); }
const char* QF_CALL fieldType(const char* name) {
  FieldEntry* field = fieldByName(name);
  // An unknown field gives an empty text, since its letter is the terminator.
  char letter[2] = {field ? field->type : '\0', '\0'};
  return answer(letter);
}
std::uint8_t* QF_CALL fieldBytes(const char* name) {
  FieldEntry* field = fieldByName(name);
  WORKAREA* wa = currentArea();
  // A field was found only if there is a current area, so wa needs no test of its own once field
  // is not null.
  if (field == nullptr || wa->dbfArea == nullptr || wa->dbfArea->recordBuffer == nullptr) return nullptr;
  // This points into the area's record buffer and is no copy, so what it shows changes with the
  // buffer.
  return wa->dbfArea->recordBuffer + field->offset;
}
std::int32_t QF_CALL setQuery(const char* text) {
  WORKAREA* wa = currentArea();
  if (wa == nullptr) return 0;
  // Only null clears the query; an empty text goes to the driver as it stands, unlike in
  // setFilter.
  return text ? methods().dbfSetQuery(wa, text) : methods().dbfClearQuery(wa);
}
const char* QF_CALL fieldName(std::uint16_t number) {
  WORKAREA* wa = currentArea();
  // The driver writes straight into the shared buffer. After a failure answer("") empties it, so
  // that no earlier text is returned.
  if (wa == nullptr || !methods().dbfFieldName(wa, number, gAnswer)) return answer("");
  return gAnswer;
}
// The controlling order's key text and name: empty until orders exist.
const char* QF_CALL orderKeyText() { return answer(""); }
const char* QF_CALL orderName() { return answer(""); }
std::int32_t QF_CALL queryCount() {
  WORKAREA* wa = currentArea();
  std::int32_t count = 0;
  if (wa != nullptr) methods().dbfQueryCount(wa, &count);
  return count;
}
std::int32_t QF_CALL logicalFieldTrue(const char* name) {
  std::uint8_t* bytes = fieldBytes(name);
  // strchr also finds the terminator of the list, so a zero byte would count as true without the
  // last test.
  return bytes != nullptr && std::strchr("TtYy", bytes[0]) != nullptr && bytes[0] != '\0';
}
// Attaching the structural index goes back into the driver for the current area.
std::int32_t QF_CALL openStructuralIndex(std::int32_t) {
  WORKAREA* wa = currentArea();
  if (wa == nullptr) return 0;
  return methods().dbfOrderListAdd(wa, nullptr);
}
std::int32_t QF_CALL optimizability(const char* expression) {
  WORKAREA* wa = currentArea();
  return wa != nullptr ? methods().dbfTestQuery(wa, expression) : 0;
}
std::int32_t QF_CALL hostModeNumber() { return task().context().hostMode; }
TaskContext* QF_CALL currentTask() { return &task().context(); }
std::uint16_t QF_CALL fieldCount() {
  WORKAREA* wa = currentArea();
  std::uint16_t count = 0;
  if (wa != nullptr) methods().dbfFieldCount(wa, &count);
  return count;
}
std::uint16_t QF_CALL fieldDecimals(const char* name) {
  FieldEntry* field = fieldByName(name);
  return field ? field->decimals : 0;
}
std::uint16_t QF_CALL fieldLength(const char* name) {
  FieldEntry* field = fieldByName(name);
  return field ? field->length : 0;
}
// Answers the first area whose alias matches, whatever the case of its letters. Areas are counted
// from 1, which leaves 0 free to mean that none was found.
std::uint16_t QF_CALL areaOfAlias(const char* alias) {
  if (alias == nullptr) return 0;
  char name[16];
  for (std::uint16_t n = 1; n < kWorkAreaCount; ++n) {
    WORKAREA* wa = task().workArea(n);
    if (wa == nullptr || wa->dbfArea == nullptr) continue;
    if (methods().dbfAlias(wa, name) && sameIgnoringCase(alias, name)) return n;
  }
  return 0;
}
void QF_CALL reportError(std::uint16_t code, const char* text) { task().recordError(code, text, true); }
std::int32_t QF_CALL relationEnd(DBRELINFO* r) { return task().relations().endInChild(r); }
std::int32_t QF_CALL relationStart(DBRELINFO* r) { return task().relations().startInChild(r); }
std::int32_t QF_CALL relationSync(DBRELINFO* r) { return task().relations().synchroniseChild(r); }
std::int32_t QF_CALL relationEvaluate(DBRELINFO* r) { return task().relations().evaluateForChild(r); }
void QF_CALL childSynced(std::int32_t) { ++task().childSyncNotes; }
void QF_CALL release(void* block) { releaseBlock(block); }
std::int32_t QF_CALL setFilter(const char* expression) {
  WORKAREA* wa = currentArea();
  if (wa == nullptr) return 0;
  // A null and an empty expression both clear the filter.
  if (expression == nullptr || *expression == '\0') return methods().dbfClearFilter(wa);
  VALUE compiled{};
  VALUE text{};
  text.type = kValueText;
  text.payload.pointer = const_cast<char*>(expression);
  // The expression is handed over as text beside an empty compiled value. These records live on
  // the stack and hold for this call only.
  DBFILTERINFO info{&compiled, &text};
  return methods().dbfSetFilter(wa, &info);
}
std::int32_t QF_CALL setHostMode(std::int32_t mode) {
  std::int32_t old = task().context().hostMode;
  task().context().hostMode = static_cast<std::uint16_t>(mode);
  // The old mode goes back to the caller, who can restore it with a second call.
  return old;
}
void QF_CALL reportCode(std::uint16_t code) {
  Task& t = task();
  if (code == 6240) {  // the lock-wait prompt: ask, and give up when told to
    ++t.lockPrompts;
    // With no prompt installed the answer is to give up. That is passed on through the area's
    // noWait mark, and the code is not recorded as an error.
    bool retry = t.lockPrompt ? t.lockPrompt() : false;
    if (!retry) {
      WORKAREA* wa = currentArea();
      if (wa != nullptr) wa->noWait = 1;
    }
    return;
  }
  t.recordError(code, nullptr, false);
}

}  // namespace

namespace {
// Never destroyed, like the block map, so that an allocation made during exit still finds it.
std::function<bool(std::uint32_t)>& blockRefusal() {
  static auto* refuse = new std::function<bool(std::uint32_t)>;
  return *refuse;
}
}  // namespace

void Engine::refuseBlocks(std::function<bool(std::uint32_t size)> refuse) { blockRefusal() = std::move(refuse); }

void* allocateBlock(std::uint32_t size) {
  if (blockRefusal() && blockRefusal()(size)) return nullptr;
  // The block comes zero-filled. A request for 0 bytes still gets one byte, so null means only
  // that the block was refused or memory ran out; the map records the 0 that was asked for.
  void* block = std::calloc(1, size == 0 ? 1 : size);
  if (block != nullptr) {
    std::lock_guard<std::mutex> lock(gBlocksMutex);
    liveBlockSizes().emplace(block, size);
  }
  return block;
}

void releaseBlock(void* block) {
  if (block == nullptr) return;
  {
    // The entry goes before the memory does. Once freed, the address may be handed to another
    // thread, whose emplace would not replace an entry still standing there.
    std::lock_guard<std::mutex> lock(gBlocksMutex);
    // A block the host never handed out is a driver fault: fail loudly.
    if (liveBlockSizes().erase(block) == 0) std::abort();
  }
  std::free(block);
}

// Only the address a block starts at is known here; a pointer into its middle gives 0, as does a
// block requested with size 0.
std::size_t blockSize(const void* block) {
  std::lock_guard<std::mutex> lock(gBlocksMutex);
  auto found = liveBlockSizes().find(block);
  return found != liveBlockSizes().end() ? found->second : 0;
}

std::size_t Engine::liveBlocks() {
  std::lock_guard<std::mutex> lock(gBlocksMutex);
  return liveBlockSizes().size();
}

// The entries are set by name, so the order of these lines is free; the slot order the driver sees
// is that of the struct.
void fillServiceTable(HostServiceTable& t) {
  t.beforeFlush = beforeFlush;
  t.findChar = findChar;
  t.raiseKey = raiseKeyService;
  t.lowerKey = lowerKeyService;
  t.compareKeys = compareKeys;
  t.allocate = allocate;
  t.copyText = copyText;
  t.fieldType = fieldType;
  t.fieldBytes = fieldBytes;
  t.setQuery = setQuery;
  t.fieldName = fieldName;
  t.orderKeyText = orderKeyText;
  t.orderName = orderName;
  t.queryCount = queryCount;
  t.logicalFieldTrue = logicalFieldTrue;
  t.openStructuralIndex = openStructuralIndex;
  t.optimizability = optimizability;
  t.hostModeNumber = hostModeNumber;
  t.currentTask = currentTask;
  // This slot has no function behind it and must not be called.
  t.neverCalled19 = nullptr;
  t.fieldCount = fieldCount;
  t.fieldDecimals = fieldDecimals;
  t.fieldLength = fieldLength;
  t.areaOfAlias = areaOfAlias;
  t.reportError = reportError;
  t.relationEnd = relationEnd;
  t.relationStart = relationStart;
  t.relationSync = relationSync;
  t.relationEvaluate = relationEvaluate;
  t.childSynced = childSynced;
  t.release = release;
  t.setFilter = setFilter;
  t.setHostMode = setHostMode;
  t.reportCode = reportCode;
}

}  // namespace qf::host
