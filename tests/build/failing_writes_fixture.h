// The driver's files on the fault backend, so that a test can make their
// writes fail; and the verdict of the page checker and the integrity check
// on an area's index afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file/faulty_disk_fixture.h"
#include "support/order_calls.h"

namespace qf::test {

class FailingWritesTest : public FaultyDiskTest {
 protected:
  OrderCalls orders{m()};

  // The page checker and the integrity check find nothing wrong.
  void expectClean(WORKAREA* wa, const std::vector<std::string>& indexFiles);
};

}  // namespace qf::test
