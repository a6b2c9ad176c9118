// Shell tests: command lines run in-process by a fresh shell, the text it
// printed returned; the FRUIT table of three records (the second deleted) in
// the test's folder.
#pragma once

#include <sstream>
#include <string>

#include "shell/shell.h"
#include "support/driver_fixture.h"
#include "support/table_builder.h"

namespace qf::test {

class ShellTest : public DriverTest {
 protected:
  // Runs commands separated by ";" in a fresh shell; returns what it printed.
  std::string run(const std::string& commands, bool* ok = nullptr) {
    std::ostringstream out;
    shell::Shell shell(engine(), out);
    bool result = shell.runCommandString(commands);
    if (ok != nullptr) *ok = result;
    freeAreas();
    return out.str();
  }
  // The shell leaves its areas in the task; give them up for the next run.
  void freeAreas() {
    for (std::uint16_t n = 1; n < kWorkAreaCount; ++n) task().freeWorkArea(n);
  }
  void writeFruit() {
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("QTY", 'N', 5, 1);
    b.record({"pear", "3.5"}).record({"fig", "-2.0"}, true).record({"kiwi", "10.0"});
    b.write(path("FRUIT.DBF"));
  }
  void SetUp() override {
    DriverTest::SetUp();
    writeFruit();
  }
};

}  // namespace qf::test
