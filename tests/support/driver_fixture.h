// Tests that drive the driver as a host does: through the host stand-in,
// which loads the built driver library from beside the test executable.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/engine.h"

namespace qf::test {

// The process's engine, started on first use.
host::Engine& engine();

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  host::Task& task() { return engine().mainTask(); }
  const DriverMethodTable& m() { return engine().methods(); }
  // Codes of the reports logged so far, and clearing them.
  std::vector<std::uint16_t> errorCodes() const;
  std::vector<std::uint16_t> takeErrorCodes();
  // A new work area entered in the task's table (the next free number).
  WORKAREA* newArea();

  // A scratch directory for this test, removed afterwards.
  std::string dir_;
  std::string path(const std::string& name) const { return dir_ + name; }

 private:
  std::vector<std::uint16_t> areas_;
};

}  // namespace qf::test
