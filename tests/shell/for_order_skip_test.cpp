// SKIP from a record that a FOR order leaves out, as a user meets it: the
// key where the record would stand is its next one, and nothing before the
// first key is a step back.
#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

class ForOrderSkipTest : public OneShellFixture {};

TEST_F(ForOrderSkipTest, ASkipFromARecordWithoutAKeyCountsTheKeyWhereItWouldStand) {
  DbfBuilder().field("N", 'C', 1).field("F", 'L', 1).record({"a", "F"}).record({"a", "T"}).record({"b", "T"}).write(
      path("T.DBF"));
  bool ok = false;
  std::string printed = run("USE " + path("t") + " EXCLUSIVE; INDEX ON N TAG N FOR F", &ok);
  ASSERT_TRUE(ok) << printed;
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"GO 1; SKIP; ? RECNO(), EOF()", "2 .F.\n"},
      {"GO 1; SKIP 2; ? RECNO(), EOF()", "3 .F.\n"},
      {"GO 1; SKIP 3; ? EOF()", ".T.\n"},
      {"GO 1; SKIP -1; ? RECNO(), BOF()", "2 .T.\n"},
      // Descending: the key where it would stand comes before it.
      {"INDEX ON N TAG DOWN FOR F DESCENDING; GO 1; SKIP; ? EOF(); GO 1; SKIP -1; ? RECNO(), BOF()",
       "Order 2 made and selected\n.T.\n2 .F.\n"},
  };
  for (const auto& [command, want] : steps) {
    EXPECT_EQ(run(command, &ok), want) << command;
    EXPECT_TRUE(ok) << command;
  }
}

}  // namespace
}  // namespace qf::test
