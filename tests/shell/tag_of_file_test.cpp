// A tag of the same name in two index files: INDEX ON ... OF file makes,
// selects and replaces the one of the file named, never the other file's.
#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

class TagOfFileTest : public OneShellFixture {};

TEST_F(TagOfFileTest, ATagOfTheSameNameInAnotherFileIsNotTheOneMadeOrReplaced) {
  DbfBuilder().field("NAME", 'C', 5).field("QTY", 'N', 3).record({"b", "1"}).record({"a", "2"}).write(path("F.DBF"));
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"USE " + path("f") + " EXCLUSIVE; INDEX ON name TAG name; INDEX ON qty TAG qty",
       "Order 1 made and selected\nOrder 2 made and selected\n"},
      // A new file: its tag is order 3 and controls.
      {"INDEX ON qty TAG name OF " + path("other") + "; ? ORDER(); GO TOP; ? RECNO()",
       "Order 3 made and selected\n3\n1\n"},
      // The tag of that name in that file is replaced; the structural one stays.
      {"INDEX ON name TAG name OF " + path("other") + "; ? ORDER(); GO TOP; ? RECNO(); SET ORDER TO 1; GO BOTTOM; ? RECNO()",
       "Order 4 made and selected\n4\n2\n1\n"},
  };
  for (const auto& [command, want] : steps) {
    bool ok = false;
    EXPECT_EQ(run(command, &ok), want) << command;
    EXPECT_TRUE(ok) << command;
  }
}

}  // namespace
}  // namespace qf::test
