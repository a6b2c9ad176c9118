#include "index/order_expressions.h"

#include <cstring>
#include <vector>

#include "expr/compiler.h"
#include "expr/evaluator.h"
#include "expr/host_calls.h"
#include "expr/value_slot.h"
#include "frame/host_memory.h"

namespace qf::index {

void OrderExpressions::release() {
  // Both pointers are cleared afterwards, so a second release cannot hand the same blocks back
  // twice.
  hostRelease(key);
  hostRelease(forCondition);
  key = forCondition = nullptr;
}

std::uint16_t keyTypeOfLetter(char letter) {
  switch (letter) {
    case expr::kTypeLogical:
      return expr::kKeyLogical;
    case expr::kTypeNumber:
    case expr::kTypeNumericText:
      return expr::kKeyNumber;
    case expr::kTypeDayNumber:
      return expr::kKeyDate;
    default:
      return expr::kKeyCharacter;
  }
}

std::uint8_t padOfKeyType(std::uint16_t keyType) {
  switch (keyType) {
    case expr::kKeyInteger:
    case expr::kKeyNumber:
    case expr::kKeyDate:
      return 0x00;
    default:
      return ' ';
  }
}

namespace {

bool compileText(TaskContext& task, const char* text, std::uint8_t** block, CompileReports reports) {
  ReportScope compiling;
  if (expr::CompileExpression(task, text, block)) return true;
  if (reports == CompileReports::compilerReasonThenText) {
    // A call hands the host its first report only; the compiler's goes now,
    // so that 6800 with the text follows it as the call's second.
    if (compiling.failedHere() && report_state::held) report_state::deliverHeld();
    reportError(kExprEvaluation, text);
  }
  return false;
}

}  // namespace

bool compileOrderExpressions(MethodCall& call, const char* keyText, const char* forText, const char* name,
                             OrderExpressions& out, CompileReports reports) {
  TaskContext& task = *call.task;
  DbfArea& area = *call.area;
  // The compiler binds field names to the task's current area.
  expr::CurrentAreaGuard current(task);
  task.currentArea = call.wa->areaNumber;
  out = {};
  if (!compileText(task, keyText, &out.key, reports)) return false;
  if (forText != nullptr && forText[0] != '\0') {
    if (!compileText(task, forText, &out.forCondition, reports)) {
      out.release();
      return false;
    }
    out.forIsLogical = expr::ExpressionResultType(task) == expr::kTypeLogical;
  }
  // The key's type and length come from a blank record, whatever the
  // current record holds.
  std::vector<std::uint8_t> saved(area.recordBuffer, area.recordBuffer + area.recordLength);
  std::memset(area.recordBuffer, ' ', area.recordLength);
  std::uint8_t* result = expr::EvaluateKeyExpression(task, out.key);
  std::memcpy(area.recordBuffer, saved.data(), saved.size());
  if (result == nullptr) {
    out.release();
    reportError(kExprEvaluation, name);
    return false;
  }
  out.keyType = keyTypeOfLetter(static_cast<char>(expr::ExpressionResultType(task)));
  out.resultLength = expr::ExpressionResultLength(task);
  return true;
}

}  // namespace qf::index
