// The area's filter and locate condition: set, cleared, shown, and the
// locate that walks visible records until the condition holds.
#include <cstring>

#include "frame/host_memory.h"
#include "index/index_pages.h"
#include "query/condition_compiler.h"
#include "query/visibility.h"
#include "table/records.h"

namespace qf {

namespace {

// Which of the area's two conditions. The area's record is packed, so its
// pointer fields are reached by name, never through a member pointer (whose
// loads would assume an alignment the record does not give).
enum class Condition { filter, locate };

void store(DbfArea& area, Condition which, char* text, void* compiled) {
  if (which == Condition::filter) {
    area.filterText = text;
    area.compiledFilter = compiled;
  } else {
    area.locateText = text;
    area.compiledLocate = compiled;
  }
}

void releaseCondition(DbfArea& area, Condition which) {
  hostRelease(which == Condition::filter ? area.filterText : area.locateText);
  hostRelease(which == Condition::filter ? area.compiledFilter : area.compiledLocate);
  store(area, which, nullptr, nullptr);
}

// Compiles `text` and makes it the area's condition `which`; the host's
// value receives the block. A text that fails leaves the old condition.
std::uint16_t setCondition(MethodCall& call, Condition which, VALUE* compiledValue, const char* text) {
  std::uint8_t* block = query::compileUserCondition(call, text, nullptr);
  if (block == nullptr) return 0;
  DbfArea& area = *call.area;
  releaseCondition(area, which);
  if (which == Condition::filter) index::resetOrderCaches(call);
  std::size_t length = std::strlen(text);
  char* copy = hostNew<char>(length + 1);
  if (copy == nullptr) {
    hostRelease(block);
    return 0;
  }
  std::memcpy(copy, text, length + 1);
  store(area, which, copy, block);
  // The host holds the same block; the driver frees it. It is handed over
  // only once it is the area's, so the host never holds a freed block.
  if (compiledValue != nullptr) compiledValue->payload.pointer = block;
  return 1;
}

const char* textOf(const VALUE* value) {
  return value != nullptr ? static_cast<const char*>(value->payload.pointer) : nullptr;
}

bool atEnd(const DbfArea& area) { return area.eofFlag != 0 || area.bofFlag != 0; }

// The locate loop: from the current record in `direction` until the
// condition holds (its record number goes to `result`) or an end, where the
// area goes back to where it started.
std::uint16_t locate(MethodCall& call, VALUE* result, std::int16_t direction, bool continuing) {
  WORKAREA* wa = call.wa;
  DbfArea& area = *call.area;
  const std::int32_t start = area.recordNumber;
  if (continuing && dbfSkipFilter(wa, direction) == 0) return 0;
  for (;;) {
    if (atEnd(area)) {
      dbfGo(wa, static_cast<std::uint32_t>(start));
      return 1;
    }
    if (area.recordLoaded == 0 && table::readRecord(call, area.recordNumber) <= 0) return 0;
    if (query::conditionHolds(call, static_cast<const std::uint8_t*>(area.compiledLocate))) {
      if (result != nullptr) result->payload.integer = area.recordNumber;
      return 1;
    }
    if (dbfSkipFilter(wa, direction) == 0) {
      dbfGo(wa, static_cast<std::uint32_t>(start));
      return 0;
    }
  }
}

}  // namespace

extern "C" {

std::uint16_t QF_CALL dbfSetFilter(WORKAREA* wa, DBFILTERINFO* info) {
  return runMethod(Slot::dbfSetFilter, wa, [&](MethodCall& call) -> std::uint16_t {
    const char* text = info != nullptr ? textOf(info->text) : nullptr;
    if (text == nullptr) {
      reportError(kExprEvaluation, nullptr);
      return 0;
    }
    return setCondition(call, Condition::filter, info->compiled, text);
  });
}

std::uint16_t QF_CALL dbfClearFilter(WORKAREA* wa) {
  return runMethod(Slot::dbfClearFilter, wa, [&](MethodCall& call) -> std::uint16_t {
    if (call.area == nullptr) return 1;
    releaseCondition(*call.area, Condition::filter);
    index::resetOrderCaches(call);
    return 1;
  });
}

std::uint16_t QF_CALL dbfFilterText(WORKAREA* wa, char* out) {
  return runMethod(Slot::dbfFilterText, wa, [&](MethodCall& call) -> std::uint16_t {
    if (call.area == nullptr || out == nullptr) return 1;
    const DbfArea& area = *call.area;
    const char* text = area.filterText;
    if (text == nullptr) text = query::queryText(area);
    if (text == nullptr && area.controllingOrder != nullptr && area.controllingOrder->forText[0] != '\0') {
      text = area.controllingOrder->forText;
    }
    if (text != nullptr) std::strcpy(out, text);
    return 1;
  });
}

std::uint16_t QF_CALL dbfSetLocate(WORKAREA* wa, DBSCOPEINFO* info) {
  return runMethod(Slot::dbfSetLocate, wa, [&](MethodCall& call) -> std::uint16_t {
    if (info == nullptr || info->options == nullptr) {
      reportCode(kInvalidAddress);
      return 0;
    }
    std::uint16_t options = 0;
    std::memcpy(&options, info->options->payload.bytes, sizeof options);
    if ((options & kLocateNewCondition) != 0) {
      const char* text = textOf(info->text);
      if (text == nullptr) {
        reportError(kExprEvaluation, nullptr);
        return 0;
      }
      if (setCondition(call, Condition::locate, info->compiled, text) == 0) return 0;
    }
    if (call.area->compiledLocate == nullptr) {
      reportCode(kLocateUndefined);
      return 0;
    }
    std::int16_t direction = (options & kLocateForward) != 0 ? 1 : -1;
    return locate(call, info->result, direction, (options & kLocateContinue) != 0);
  });
}

std::uint16_t QF_CALL dbfClearLocate(WORKAREA* wa) {
  return runMethod(Slot::dbfClearLocate, wa, [&](MethodCall& call) -> std::uint16_t {
    if (call.area != nullptr) releaseCondition(*call.area, Condition::locate);
    return 1;
  });
}

}  // extern "C"

}  // namespace qf
