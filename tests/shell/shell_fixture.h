// Running the shell in-process as a person uses it: command lines in,
// printed text out, each run in a fresh shell. ShellTest adds the FRUIT
// table of three records (the second deleted) in the test's folder.
#pragma once

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "shell/shell.h"
#include "support/driver_fixture.h"
#include "support/table_builder.h"

namespace qf::test {

class ShellFixture : public DriverTest {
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

class ShellTest : public ShellFixture {
 protected:
  void writeFruit() {
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("QTY", 'N', 5, 1);
    b.record({"pear", "3.5"}).record({"fig", "-2.0"}, true).record({"kiwi", "10.0"});
    b.write(path("FRUIT.DBF"));
  }
  void SetUp() override {
    ShellFixture::SetUp();
    writeFruit();
  }
};

// One shell for the whole test, so that its tables, orders and settings
// carry from one run to the next; the task's switches come back afterwards.
class OneShellFixture : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    saved_ = task().context();
    shell_ = std::make_unique<shell::Shell>(engine(), out_);
  }
  void TearDown() override {
    shell_.reset();
    freeAreas();
    TaskContext& context = task().context();
    context.softSeek = saved_.softSeek;
    context.exactSwitch = saved_.exactSwitch;
    context.deletedSwitch = saved_.deletedSwitch;
    ShellFixture::TearDown();
  }
  // Runs commands separated by ";" in the test's shell; what they printed.
  std::string run(const std::string& commands, bool* ok = nullptr) {
    out_.str("");
    bool result = shell_->runCommandString(commands);
    if (ok != nullptr) *ok = result;
    return out_.str();
  }

 private:
  TaskContext saved_{};
  std::ostringstream out_;
  std::unique_ptr<shell::Shell> shell_;
};

}  // namespace qf::test
