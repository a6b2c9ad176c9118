// The driver methods that compile and evaluate expressions for the host.
#include "expr/compiler.h"
#include "expr/evaluator.h"
#include "frame/prologue.h"

namespace qf {

namespace {

void clearResultValue(VALUE* value) {
  value->type = 0;
  value->length = 0;
  value->decimals = 0;
  value->payload.pointer = nullptr;
}

}  // namespace

extern "C" {

std::uint16_t QF_CALL dbfCompile(WORKAREA* wa, const char* expression) {
  return runMethod(Slot::dbfCompile, wa, [&](MethodCall& call) {
    VALUE* result = wa->resultValue;
    if (result == nullptr) {
      reportCode(kInvalidAddress);
      return 0;
    }
    clearResultValue(result);
    std::uint8_t* block = nullptr;
    ReportScope compiling;
    if (!expr::CompileExpression(*call.task, expression, &block)) {
      // The compiler names its reason; should one be missing, the call
      // still fails with a report.
      if (!compiling.failedHere()) reportCode(kExprEvaluation);
      return 0;
    }
    result->payload.pointer = block;
    return 1;
  });
}

std::uint16_t QF_CALL dbfEvalBlock(WORKAREA* wa, VALUE* block) {
  return runMethod(Slot::dbfEvalBlock, wa, [&](MethodCall& call) {
    VALUE* result = wa->resultValue;
    if (result == nullptr) {
      reportCode(kInvalidAddress);
      return 0;
    }
    const auto* program = block != nullptr ? static_cast<const std::uint8_t*>(block->payload.pointer) : nullptr;
    if (program == nullptr) {
      result->payload.pointer = nullptr;
      reportCode(kInvalidAddress);
      return 0;
    }
    ReportScope evaluating;
    std::uint8_t* value = expr::EvaluateExpression(*call.task, program);
    // A value from a run that reported (a program leaving more than its
    // result) is no answer either.
    if (value == nullptr || evaluating.failedHere()) {
      result->payload.pointer = nullptr;
      result->type = expr::kFailedValueType;
      // A negative count fails without a report, and so does the call; any
      // other failure without a reason of its own (a field that cannot be
      // read) still fails with one.
      if (!evaluating.failedHere() && !expr::lastRunFailedSilently()) reportCode(kExprEvaluation);
      return 0;
    }
    result->payload.pointer = value;
    result->length = call.task->resultLength;
    result->type = expr::ValueTypeOfResult(call.task->resultType, result->type);
    return 1;
  });
}

}  // extern "C"

}  // namespace qf
