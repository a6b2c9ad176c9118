/*
 * Checks each named index file by itself and then the work area, using non-fatal expectations so
 * that a failed check does not stop the later ones.
 */
#include "build/failing_writes_fixture.h"

#include "index/stored_keys.h"
#include "maintenance/integrity_check.h"

namespace qf::test {

void FailingWritesTest::expectClean(WORKAREA* wa, const std::vector<std::string>& indexFiles) {
  for (const std::string& name : indexFiles) EXPECT_EQ(indexProblems(wa, path(name)), std::vector<std::string>{});
  maintenance::CheckReport report;
  EXPECT_TRUE(maintenance::checkArea(wa, false, report));
  EXPECT_EQ(report.damageCount(), 0u);
  // Any listed problem fails the test, even when the damage count is zero.
  for (const maintenance::Problem& problem : report.problems) ADD_FAILURE() << maintenance::describe(problem);
}

}  // namespace qf::test
