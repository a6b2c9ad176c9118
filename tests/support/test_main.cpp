/*
 * Runs either a helper command, whose non-negative result is the exit code, or the tests.
 */
#include <gtest/gtest.h>

#include "support/helper_process.h"

int main(int argc, char** argv) {
  qf::test::setTestExecutable(argv[0]);
  int helperResult = qf::test::dispatchHelper(argc, argv);
  if (helperResult >= 0) return helperResult;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
