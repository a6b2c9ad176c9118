#include "query/visibility.h"

#include <cstring>

#include "expr/compiled_program.h"
#include "expr/evaluator.h"
#include "expr/host_calls.h"
#include "frame/hook_registrar.h"
#include "index/order_records.h"
#include "index/visibility_hook_table.h"
#include "query/query_bitmap.h"
#include "table/records.h"

namespace qf::query {

namespace {

const std::uint8_t* scopeExpressionOf(const DbfArea& area) {
  const OrderTag* order = area.controllingOrder;
  return order != nullptr ? reinterpret_cast<const std::uint8_t*>(order->scopeExpression) : nullptr;
}

// The source text a compiled block keeps after its header's first bytes.
const char* sourceTextOf(const std::uint8_t* block) {
  expr::ProgramHeader header;
  if (block == nullptr || !expr::decodeHeader(block, expr::kProgramCapacity, header)) return nullptr;
  return header.sourceText;
}

}  // namespace

bool conditionHolds(MethodCall& call, const std::uint8_t* block) {
  TaskContext& task = *call.task;
  // Field operands name their area; the current area only matters to a
  // name the block looks up when it runs.
  expr::CurrentAreaGuard current(task);
  task.currentArea = call.wa->areaNumber;
  ReportScope scope;
  const std::uint8_t* result = expr::EvaluateExpression(task, block);
  if (result == nullptr) {
    // Some functions fail without a word (a negative count to SPACE or
    // LEFT): the record would be hidden, or shown, with nobody told.
    if (!scope.failedHere()) reportError(kExprEvaluation, sourceTextOf(block));
    return false;
  }
  std::int32_t truth = 0;
  std::memcpy(&truth, result, sizeof truth);
  return truth != 0;
}

const char* queryText(const DbfArea& area) {
  return sourceTextOf(reinterpret_cast<const std::uint8_t*>(area.queryExpression));
}

bool visibilityTestsActive(const MethodCall& call) {
  const DbfArea& area = *call.area;
  return call.task->deletedSwitch != 0 || area.compiledFilter != nullptr || area.activeBitmap != nullptr ||
         scopeExpressionOf(area) != nullptr;
}

bool recordVisible(MethodCall& call) {
  DbfArea& area = *call.area;
  if (area.recordLoaded == 0 && table::readRecord(call, area.recordNumber) <= 0) return false;
  if (const std::uint8_t* scope = scopeExpressionOf(area); scope != nullptr && !conditionHolds(call, scope)) {
    return false;
  }
  if (area.compiledFilter != nullptr &&
      !conditionHolds(call, static_cast<const std::uint8_t*>(area.compiledFilter))) {
    return false;
  }
  if (call.task->deletedSwitch != 0) {
    std::uint8_t flag = area.recordBuffer[0];
    if (flag == '*' || flag == 'D') return false;
  }
  if (area.activeBitmap != nullptr) {
    if (!bitOf(area.activeBitmap, area.bitmapBytes, area.recordNumber)) return false;
    // A bitmap that is only a superset leaves the query to the record.
    if (area.queryPartial != 0 && area.queryExpression != nullptr) {
      return conditionHolds(call, reinterpret_cast<const std::uint8_t*>(area.queryExpression));
    }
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
