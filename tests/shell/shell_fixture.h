// Shell tests: command lines in, printed text out, through a fresh shell on
// the test executable's driver.
#pragma once

#include <sstream>
#include <string>

#include "shell/shell.h"
#include "support/driver_fixture.h"

namespace qf::test {

class ShellFixture : public DriverTest {
 protected:
  // Runs commands separated by ";" in a fresh shell; returns what it printed.
  std::string run(const std::string& commands, bool* ok = nullptr) {
    std::ostringstream out;
    shell::Shell shell(engine(), out);
    bool result = shell.runCommandString(commands);
    if (ok != nullptr) *ok = result;
    // The shell leaves its areas in the task; give them up for the next test.
    for (std::uint16_t n = 1; n < kWorkAreaCount; ++n) task().freeWorkArea(n);
    return out.str();
  }
};

}  // namespace qf::test
