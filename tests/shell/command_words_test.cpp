// A command is named by its word or by four letters of it or more; shorter
// cuts and longer words name nothing.
#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

TEST_F(ShellTest, CommandWordsAndTheirAbbreviations) {
  struct Case {
    const char* commands;  // after USE of FRUIT
    bool ok;
    const char* printed;   // the start of what was printed
  };
  const Case cases[] = {
      {"coun", true, "3\n"},
      {"COUNT", true, "3\n"},
      {"GO 3; ? RECNO()", true, "3\n"},
      {"GOTO 3; ? RECNO()", true, "3\n"},
      {"GOT 3", false, "Error: unknown command GOT"},
      {"COU", false, "Error: unknown command COU"},
      {"COUNTS", false, "Error: unknown command COUNTS"},
      {"appe blank; repl name WITH 'plum'; ? name", true, "plum    \n"},
      {"inse into fruit (name) values ('lime'); ?name", true, "lime    \n"},
      {"DISP STRU", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    writeFruit();
    bool ok = !c.ok;
    std::string out = run("USE " + path("FRUIT") + "; " + c.commands, &ok);
    EXPECT_EQ(ok, c.ok) << out;
    EXPECT_EQ(out.substr(0, std::string(c.printed).size()), c.printed);
  }
}

}  // namespace
}  // namespace qf::test
