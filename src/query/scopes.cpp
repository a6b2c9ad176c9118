#include "query/scopes.h"

#include <cstring>
#include <string>

#include "expr/compiler.h"
#include "expr/evaluator.h"
#include "expr/host_calls.h"
#include "expr/key_values.h"
#include "frame/host_memory.h"
#include "index/index_pages.h"
#include "index/order_list.h"
#include "index/order_records.h"
#include "index/scope_bound.h"
#include "platform/platform.h"
#include "query/condition_compiler.h"

namespace qf {

namespace query {

namespace {

// A bound from the caller's text: the text copied and converted to the
// order's key form. Null when memory runs out.
ScopeBound* makeBound(const DbfArea& area, const OrderTag& order, const char* text) {
  auto* bound = hostNew<ScopeBound>();
  if (bound == nullptr) return nullptr;
  std::size_t textLength = std::strlen(text);
  bound->key = hostNew<std::uint8_t>(order.keyLength + 1u);
  bound->text = hostNew<char>(textLength + 1);
  if (bound->key == nullptr || bound->text == nullptr) {
    hostRelease(bound->key);
    hostRelease(bound->text);
    hostRelease(bound);
    return nullptr;
  }
  std::memcpy(bound->text, text, textLength + 1);
  bound->keyType = order.keyType;
  bound->length = expr::ValueToKey(bound->key, bound->text, order.keyLength, index::keyDescriptionOf(order), false);
  if (area.oemKeys && order.keyType == expr::kKeyCharacter) {
    auto* key = reinterpret_cast<char*>(bound->key);
    platform::ansiToOem(key, key, bound->length);
  }
  return bound;
}

// What the host calls the order and its key, asked with the host's mode
// word set; a host that does not know answers empty, and the order's own
// record then tells.
std::string askHost(const char* (QF_CALL* HostServiceTable::*service)(), const char* own) {
  const char* answer = nullptr;
  {
    expr::HostModeGuard mode;
    answer = (host()->*service)();
  }
  return answer != nullptr && answer[0] != '\0' ? std::string(answer) : std::string(own);
}

// The type letter of the key expression's value on the current record; 0
// when it cannot be compiled or evaluated.
char keyValueType(TaskContext& task, const std::string& key) {
  std::uint8_t* block = nullptr;
  if (!expr::CompileExpression(task, key.c_str(), &block)) return 0;
  char type = expr::EvaluateExpression(task, block) != nullptr ? expr::ExpressionResultType(task) : 0;
  hostRelease(block);
  return type;
}

// The text as a literal of the expression language, in quotes it does not
// hold, so that a bound with an apostrophe still compiles; a text with both
// kinds of quote is joined from pieces.
std::string quoted(const char* text) {
  std::string t = text;
  if (t.find('\'') == std::string::npos) return "'" + t + "'";
  if (t.find('"') == std::string::npos) return "\"" + t + "\"";
  std::string joined = "(";
  for (std::size_t start = 0;;) {
    std::size_t at = t.find('\'', start);
    joined += "'" + t.substr(start, at == std::string::npos ? std::string::npos : at - start) + "'";
    if (at == std::string::npos) break;
    joined += "+\"'\"+";
    start = at + 1;
  }
  return joined + ")";
}

// A "CCYYMMDD" bound as a date of the expression language. STOD reads the
// text as it is; a detour through the task's date format would lose the
// century of formats with a two-digit year.
std::string dateOf(const char* text) { return "stod(" + quoted(text) + ")"; }

// The condition "the key lies within the bounds" in the expression
// language, by the key's value type; empty for a type without one.
std::string scopeCondition(const std::string& key, char type, const char* low, const char* high) {
  switch (type) {
    case expr::kTypeCharacter:
      if (high != nullptr) return key + ">=" + quoted(low) + " .and. " + key + "<=" + quoted(high);
      return key + "=" + quoted(low);
    case expr::kTypeDateText:
      if (high != nullptr) return key + ">= " + dateOf(low) + " .and. " + key + "<= " + dateOf(high);
      return key + "= " + dateOf(low);
    case expr::kTypeLogical:
      return key + "= ." + low + ".";
    case expr::kTypeNumber:
      if (high != nullptr) return key + ">=" + low + " .and. " + key + "<=" + high;
      return key + "=" + low;
    default:
      return "";
  }
}

bool buildScopeExpression(MethodCall& call, OrderTag& order) {
  TaskContext& task = *call.task;
  expr::CurrentAreaGuard current(task);
  task.currentArea = call.wa->areaNumber;
  if (askHost(&HostServiceTable::orderName, order.name).empty()) return false;
  std::string key = askHost(&HostServiceTable::orderKeyText, order.keyText);
  char type = keyValueType(task, key);
  if (type == 0) return false;
  const ScopeBound* low = order.lowBound;
  const ScopeBound* high = order.highBound;
  std::string condition = scopeCondition(key, type, low->text, high != nullptr ? high->text : nullptr);
  if (condition.empty()) condition = key;  // not logical: refused below
  std::uint8_t* block = compileOnBlankRecord(call, condition.c_str());
  if (block == nullptr) return false;
  order.scopeExpression = reinterpret_cast<ScopeExpression*>(block);
  return true;
}

}  // namespace

std::uint16_t setScope(MethodCall& call, DBSCOPE& scope) {
  DbfArea& area = *call.area;
  if (index::openOrderCount(call.wa) == 0 || area.controllingOrder == nullptr) return 0;
  OrderTag& order = *area.controllingOrder;
  index::resetOrderCaches(call);
  index::releaseScope(order);
  // A character bound longer than the key could never match: the caller's
  // text is cut to the key. Other key types read the whole text as a value.
  if (order.keyType == expr::kKeyCharacter && std::strlen(scope.low) > order.keyLength) {
    scope.low[order.keyLength] = '\0';
  }
  order.lowBound = makeBound(area, order, scope.low);
  if (order.lowBound == nullptr) return 0;
  if (scope.high != nullptr) {
    order.highBound = makeBound(area, order, scope.high);
    if (order.highBound == nullptr) return 0;
  }
  std::uint16_t built = buildScopeExpression(call, order) ? 1 : 0;
  if (order.descending && order.highBound != nullptr) {
    // The low bound marks the top of the order whichever way it runs.
    ScopeBound* top = order.highBound;
    order.highBound = order.lowBound;
    order.lowBound = top;
  }
  return built;
}

void clearScope(MethodCall& call) {
  index::resetOrderCaches(call);
  if (call.area->controllingOrder != nullptr) index::releaseScope(*call.area->controllingOrder);
}

}  // namespace query

extern "C" {

std::uint16_t QF_CALL dbfSetScope(WORKAREA* wa, DBSCOPE* scope) {
  return runMethod(Slot::dbfSetScope, wa, [&](MethodCall& call) -> std::uint16_t {
    if (scope == nullptr || scope->low == nullptr) {
      reportCode(kInvalidAddress);
      return 0;
    }
    return query::setScope(call, *scope);
  });
}

std::uint16_t QF_CALL dbfClearScope(WORKAREA* wa) {
  return runMethod(Slot::dbfClearScope, wa, [&](MethodCall& call) -> std::uint16_t {
    if (call.area == nullptr) {
      reportError(kInvalidWorkArea, nullptr);
      return 0;
    }
    query::clearScope(call);
    return 1;
  });
}

}  // extern "C"

}  // namespace qf
