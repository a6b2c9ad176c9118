/*
 * Decides whether navigation may show an area's current record. A static registrar installs the
 * two public functions as hooks, so navigation reaches them without calling this code by name.
 * visibilityTestsActive reports whether some test is switched on, and recordVisible runs the tests
 * and stops at the first refusal. Scope and filter are both compiled logical blocks, so both go
 * through holds.
 */
#include "query/visibility.h"

#include <cstring>

#include "expr/evaluator.h"
#include "frame/hook_registrar.h"
#include "index/order_records.h"
#include "index/visibility_hook_table.h"
#include "table/records.h"

namespace qf::query {

namespace {

const std::uint8_t* scopeExpressionOf(const DbfArea& area) {
  const OrderTag* order = area.controllingOrder;
  return order != nullptr ? reinterpret_cast<const std::uint8_t*>(order->scopeExpression) : nullptr;
}

// A logical expression's truth on the current record; false when it fails.
bool holds(TaskContext& task, const void* block) {
  const std::uint8_t* result = expr::EvaluateExpression(task, static_cast<const std::uint8_t*>(block));
  if (result == nullptr) return false;
  // The result is a byte pointer, so its 32-bit truth value is copied out, which avoids an
  // alignment assumption; any nonzero value is true.
  std::int32_t truth = 0;
  std::memcpy(&truth, result, sizeof truth);
  return truth != 0;
}

}  // namespace

bool visibilityTestsActive(const MethodCall& call) {
  const DbfArea& area = *call.area;
  return call.task->deletedSwitch != 0 || area.compiledFilter != nullptr || area.activeBitmap != nullptr ||
         scopeExpressionOf(area) != nullptr;
}

bool recordVisible(MethodCall& call) {
  DbfArea& area = *call.area;
  // The tests below read the record buffer, so the record is loaded first; one that cannot be read
  // counts as not visible.
  if (area.recordLoaded == 0 && table::readRecord(call, area.recordNumber) <= 0) return false;
  // In this order: the scope, the filter, the deleted switch.
  if (const std::uint8_t* scope = scopeExpressionOf(area); scope != nullptr && !holds(*call.task, scope)) {
    return false;
  }
  if (area.compiledFilter != nullptr && !holds(*call.task, area.compiledFilter)) return false;
  if (call.task->deletedSwitch != 0) {
    // The record's first byte is its deletion mark, and either of two letters means deleted.
    std::uint8_t flag = area.recordBuffer[0];
    if (flag == '*' || flag == 'D') return false;
  }
  return true;
}

namespace {

const HookRegistrar registrar([] {
  index::visibilityHooks = index::VisibilityHooks{
      .visibilityTestsActive = visibilityTestsActive,
      .recordVisible = recordVisible,
  };
});

}  // namespace

}  // namespace qf::query
