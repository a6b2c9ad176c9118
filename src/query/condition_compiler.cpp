/*
 * Compiles a condition's text for the call's area and sorts the outcome into a logical block, a
 * failure or a value of another type. Both entry points go through compileBlank: one answers null
 * for anything but a block, the other also reports which outcome it was. The block returned is the
 * caller's to keep or release.
 */
#include "query/condition_compiler.h"

#include "expr/compiler.h"
#include "expr/evaluator.h"
#include "expr/host_calls.h"
#include "frame/host_memory.h"

namespace qf::query {

namespace {

enum class Compiled { block, failed, notLogical };

Compiled compileBlank(MethodCall& call, const char* text, std::uint8_t** block) {
  *block = nullptr;
  if (text == nullptr) return Compiled::failed;
  TaskContext& task = *call.task;
  DbfArea& area = *call.area;
  expr::CurrentAreaGuard current(task);
  task.currentArea = call.wa->areaNumber;
  if (!expr::CompileOverBlankRecord(task, area, text, block)) {
    *block = nullptr;
    return Compiled::failed;
  }
  // The text compiled, so a block exists even when its type is wrong; it is released here and the
  // caller gets null.
  if (expr::ExpressionResultType(task) != expr::kTypeLogical) {
    hostRelease(*block);
    *block = nullptr;
    return Compiled::notLogical;
  }
  return Compiled::block;
}

}  // namespace

std::uint8_t* compileOnBlankRecord(MethodCall& call, const char* text) {
  std::uint8_t* block = nullptr;
  compileBlank(call, text, &block);
  return block;
}

std::uint8_t* compileUserCondition(MethodCall& call, const char* text, const char* argument) {
  std::uint8_t* block = nullptr;
  switch (compileBlank(call, text, &block)) {
    case Compiled::block:
      return block;
    case Compiled::failed:
      reportError(kExprEvaluation, argument);
      return nullptr;
    case Compiled::notLogical:
      reportCode(kExprMustBeLogical);
      return nullptr;
  }
  return nullptr;
}

}  // namespace qf::query
