// Long character keys through the shell: thousands of appends to a table
// whose order's keys fill two or three interior entries a page, each
// followed by a check of the table and its order.
#include <string>

#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

class LongKeysShellTest : public ShellFixture {};

TEST_F(LongKeysShellTest, ThousandsOfAppendsUnderALongKeyLeaveASoundOrder) {
  for (int length : {120, 200, 240}) {
    SCOPED_TRACE(std::to_string(length) + "-byte keys");
    std::string table = path("M" + std::to_string(length));
    std::string script = "CREATE " + table + " FIELDS k C " + std::to_string(length) + "; INDEX ON k TAG k";
    for (int r = 1; r <= 4000; ++r) script += "; APPEND BLANK; REPLACE k WITH STR(RECNO(), 10)";
    script += "; CHECK";
    bool ok = false;
    std::string printed = run(script, &ok);
    EXPECT_TRUE(ok) << printed.substr(0, 2000);
    EXPECT_EQ(printed.find("Error"), std::string::npos) << printed.substr(0, 2000);
    EXPECT_EQ(printed, "Order 1 made and selected\nno problems found\n") << printed.substr(0, 2000);
  }
}

}  // namespace
}  // namespace qf::test
