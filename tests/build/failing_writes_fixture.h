// The driver's files on the fault backend, so that a test can make their
// writes fail; and the verdict of the page checker and the integrity check
// on an area's index afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file/fault_io.h"
#include "support/driver_fixture.h"
#include "support/order_calls.h"

namespace qf::test {

class FailingWritesTest : public DriverTest {
 protected:
  OrderCalls orders{m()};

  void SetUp() override {
    DriverTest::SetUp();
    installFaultIo();
    clearFaults();
  }
  void TearDown() override {
    clearFaults();
    removeFaultIo();
    DriverTest::TearDown();
  }

  // The page checker and the integrity check find nothing wrong.
  void expectClean(WORKAREA* wa, const std::vector<std::string>& indexFiles);
};

}  // namespace qf::test
