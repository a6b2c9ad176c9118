// Tests of the file layer on a disk that fails on command: every file opened
// during the test is on the fault backend, and the plan is cleared around it.
#pragma once

#include "file/fault_io.h"
#include "support/driver_fixture.h"

namespace qf::test {

class FaultyDiskTest : public DriverTest {
 protected:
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
};

}  // namespace qf::test
