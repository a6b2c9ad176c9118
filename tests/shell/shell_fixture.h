// Running the shell in-process as a person uses it: command lines in,
// printed text out, each run in a fresh shell.
#pragma once

#include <cstring>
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
  // SET DATE and SET CENTURY change the task, which outlives the shell.
  void restoreDateFormat() {
    std::memcpy(task().context().dateFormat, savedDateFormat_, sizeof savedDateFormat_);
  }
  void SetUp() override {
    DriverTest::SetUp();
    std::memcpy(savedDateFormat_, task().context().dateFormat, sizeof savedDateFormat_);
  }
  void TearDown() override {
    restoreDateFormat();
    DriverTest::TearDown();
  }

 private:
  char savedDateFormat_[sizeof(TaskContext::dateFormat)] = {};
};

}  // namespace qf::test
