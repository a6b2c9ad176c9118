// Expressions compiled and evaluated the way a host does it: dbfCompile and
// dbfEvalBlock on an open table, with the reports the driver made.
#pragma once

#include <string>
#include <vector>

#include "support/driver_fixture.h"
#include "res/messages.h"
#include "support/table_builder.h"

namespace qf::test {

// STAFF: one field of every kind the expressions read.
DbfBuilder staffTable();

class ExpressionTest : public DriverTest {
 protected:
  void SetUp() override;

  struct Evaluated {
    bool ok = false;
    char type = '?';      // the result type letter
    std::string text;     // C and D: the bytes; N: %.10g; L: .T. or .F.
    std::vector<std::uint16_t> errors;
  };

  // Compiles and evaluates `expression` on the current record of `wa`
  // (the STAFF area by default); the compiled block is released afterwards.
  Evaluated evaluate(const std::string& expression, WORKAREA* wa = nullptr);
  // Evaluates a block made by hand (see programBlock).
  Evaluated evaluateBlock(const std::vector<std::uint8_t>& block, WORKAREA* wa = nullptr);
  // The compiled block's bytes (header and body up to the end item), or
  // empty when the compilation failed.
  std::vector<std::uint8_t> compile(const std::string& expression, WORKAREA* wa = nullptr);
  // The single error code of a failed compilation (0 when it compiled, and a
  // test failure when more than one error was reported).
  std::uint16_t compileError(const std::string& expression);

  WORKAREA* staff_ = nullptr;

 private:
  Evaluated run(const void* block, WORKAREA* wa, const std::string& what);
};

// Calls the driver's internals on the engine's areas: a unit test, where the
// engine runs on the driver linked into the executable.
class ExpressionInternalsTest : public ExpressionTest {
 protected:
  TaskContext& context() { return task().context(); }
};

// Builds the bytes of a compiled body, item by item, for comparisons.
class BodyBytes {
 public:
  BodyBytes& field(std::uint16_t kind, std::uint16_t number, std::uint16_t area);
  BodyBytes& row(std::uint16_t row);
  BodyBytes& text(const std::string& literal);
  BodyBytes& number(double literal);
  std::vector<std::uint8_t> bytes() const;

 private:
  void word(std::uint16_t value);
  std::vector<std::uint8_t> bytes_;
};

// A whole block: header with `source` and `area`, then the body.
std::vector<std::uint8_t> programBlock(const std::string& source, std::uint16_t area, const BodyBytes& body);

// The body of a compiled block: the items after the header, end item included.
std::vector<std::uint8_t> bodyOf(const std::vector<std::uint8_t>& block);

}  // namespace qf::test
