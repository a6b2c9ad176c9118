// An expression compiled once for a work area and evaluated on each record a
// command walks.
#pragma once

#include <memory>
#include <string>

#include "shell/shell.h"

namespace qf::shell {

class CompiledProgram;

class CompiledExpression {
 public:
  CompiledExpression(Shell& shell, WORKAREA* wa) : shell_(shell), wa_(wa) {}
  ~CompiledExpression();
  CompiledExpression(const CompiledExpression&) = delete;
  CompiledExpression& operator=(const CompiledExpression&) = delete;

  // False after the driver reported why the text does not compile.
  bool compile(const std::string& text);
  bool compiled() const { return program_ != nullptr; }
  const std::string& text() const { return text_; }

  // Evaluates on the current record; false after an error printed. The
  // logical and number forms fail, with a message, on a value of another type.
  bool logical(bool& out);
  bool number(double& out);

 private:
  // The result stays the area's until its next evaluation.
  const VALUE* evaluate();

  Shell& shell_;
  WORKAREA* wa_;
  std::string text_;
  std::shared_ptr<const CompiledProgram> program_;
};

}  // namespace qf::shell
