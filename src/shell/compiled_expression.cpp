/*
 * Fetches a program from the shell's expression cache and runs it through the driver for one work
 * area. Call compile first; logical and number then evaluate afresh each time and copy the value
 * out. The shared pointer keeps the program alive here whatever the cache drops.
 */
#include "shell/compiled_expression.h"

#include <cstring>

#include "shell/expression_cache.h"

namespace qf::shell {

CompiledExpression::~CompiledExpression() = default;

bool CompiledExpression::compile(const std::string& text) {
  text_ = text;
  program_ = shell_.expressions().find(shell_, wa_, text);
  return program_ != nullptr;
}

const VALUE* CompiledExpression::evaluate() {
  if (!compiled()) return nullptr;
  VALUE block = program_->block();
  if (!shell_.methods().dbfEvalBlock(wa_, &block)) return nullptr;
  const VALUE* result = wa_->resultValue;
  // A result without data counts as failure, so the callers may read the payload unchecked.
  return result->payload.pointer != nullptr ? result : nullptr;
}

bool CompiledExpression::logical(bool& out) {
  const VALUE* result = evaluate();
  if (result == nullptr) return false;
  // The type decides how many bytes the payload holds, so it is tested before the copy.
  if (result->type != kValueLogical) {
    shell_.printError(text_ + " is not logical (.T. or .F.)");
    return false;
  }
  std::int32_t value = 0;
  std::memcpy(&value, result->payload.pointer, sizeof value);
  out = value != 0;
  return true;
}

bool CompiledExpression::number(double& out) {
  const VALUE* result = evaluate();
  if (result == nullptr) return false;
  if (result->type != kValueDouble) {
    shell_.printError(text_ + " is not a number");
    return false;
  }
  std::memcpy(&out, result->payload.pointer, sizeof out);
  return true;
}

}  // namespace qf::shell
