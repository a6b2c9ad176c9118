// The shell's moves in key order: GO TOP and BOTTOM, SKIP and LIST follow
// the controlling order, SEEK finds keys under the SOFTSEEK and EXACT
// switches, SET SCOPE keeps the moves within its keys, STATUS tells the key
// number.
#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

class NavigationCommandsTest : public OneShellFixture {
 protected:
  void SetUp() override {
    OneShellFixture::SetUp();
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("QTY", 'N', 5, 1).field("D", 'D', 8);
    b.record({"pear", "3.5", "19990102"}).record({"fig", "-2.0", "19980304"}).record({"kiwi", "10.0", ""});
    b.record({"apple", "3.5", "20000101"}).record({"banana", "0.5", "19970101"}).record({"fig", "7.0", "19980304"});
    b.write(path("FRUIT.DBF"));
    bool ok = false;
    std::string printed =
        run("USE " + path("fruit") + " EXCLUSIVE; INDEX ON QTY TAG QTY; INDEX ON D TAG D; INDEX ON NAME TAG NAME", &ok);
    EXPECT_TRUE(ok) << printed;
  }

  struct Step {
    std::string command;
    std::string printed;
  };
  void runSteps(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      bool ok = false;
      EXPECT_EQ(run(step.command, &ok), step.printed) << step.command;
      EXPECT_TRUE(ok) << step.command;
    }
  }
};

TEST_F(NavigationCommandsTest, TopBottomSkipAndListFollowTheControllingOrder) {
  runSteps({
      {"GO TOP; ? NAME", "apple   \n"},
      {"SKIP; ? NAME; SKIP 2; ? RECNO()", "banana  \n6\n"},
      {"GO BOTTOM; ? NAME; SKIP -1; ? NAME", "pear    \nkiwi    \n"},
      {"GO BOTTOM; SKIP; ? EOF(), RECNO(); SKIP -1; ? NAME", ".T. 7\npear    \n"},
      {"LIST NAME",
       "Record#  NAME\n      4  apple   \n      5  banana  \n      2  fig     \n      6  fig     \n      3  kiwi    \n"
       "      1  pear    \n"},
      {"SET ORDER TO QTY; GO TOP; ? NAME; GO BOTTOM; ? NAME", "fig     \nkiwi    \n"},
      {"SET ORDER TO; GO TOP; ? NAME", "pear    \n"},
  });
}

TEST_F(NavigationCommandsTest, SeekFindsKeysUnderTheSoftSeekAndExactSwitches) {
  runSteps({
      // A whole key, a key's beginning, and a value no key begins with.
      {"SEEK 'kiwi'; ? FOUND(), EOF(), RECNO()", ".T. .F. 3\n"},
      {"SEEK 'fi'; ? FOUND(), RECNO()", ".T. 2\n"},
      {"SEEK 'grape'; ? FOUND(), EOF(), RECNO()", ".F. .T. 7\n"},
      {"SEEK 'grape' SOFT; ? FOUND(), EOF(), NAME", ".F. .F. kiwi    \n"},
      {"SEEK 'zebra' SOFT; ? FOUND(), EOF()", ".F. .T.\n"},
      {"SET SOFTSEEK ON; SEEK 'grape'; ? FOUND(), NAME; SET SOFTSEEK OFF", ".F. kiwi    \n"},
      // EXACT ON: a key's beginning is no match without SOFTSEEK.
      {"SET EXACT ON; SEEK 'fi'; ? FOUND(), EOF(); SET EXACT OFF", ".F. .T.\n"},
      {"SET EXACT ON; SEEK 'fi' SOFT; ? FOUND(), RECNO(); SET EXACT OFF", ".T. 2\n"},
      {"SET EXACT ON; SEEK 'kiwi'; ? FOUND(), RECNO(); SET EXACT OFF", ".T. 3\n"},
      // A text made by an expression.
      {"SEEK UPPER('b') + 'anana'; ? FOUND()", ".F.\n"},
      {"SEEK LOWER('BAN'); ? FOUND(), RECNO()", ".T. 5\n"},
      // Numbers and dates go by the order's key type.
      {"SET ORDER TO QTY; SEEK 3.5; ? FOUND(), RECNO()", ".T. 1\n"},
      {"SEEK -2; ? NAME; SEEK 1 SOFT; ? FOUND(), NAME", "fig     \n.F. pear    \n"},
      {"SET ORDER TO D; SEEK {03/04/98}; ? FOUND(), RECNO()", ".T. 2\n"},
      {"SEEK {}; ? FOUND(), NAME", ".T. kiwi    \n"},
  });
}

TEST_F(NavigationCommandsTest, ScopeKeepsMovesWithinItsKeysUntilCleared) {
  runSteps({
      {"SET SCOPE TO 'b', 'k'; GO TOP; ? NAME; GO BOTTOM; ? NAME", "banana  \nkiwi    \n"},
      {"LIST NAME",
       "Record#  NAME\n      5  banana  \n      2  fig     \n      6  fig     \n      3  kiwi    \n"},
      {"GO BOTTOM; SKIP; ? EOF(); SKIP -1; ? NAME", ".T.\nkiwi    \n"},
      {"SEEK 'pear'; ? FOUND(), EOF()", ".F. .T.\n"},
      {"SEEK 'fig'; ? FOUND(), RECNO()", ".T. 2\n"},
      // A low bound alone: the keys that begin with it.
      {"SET SCOPE TO 'f'; GO TOP; ? RECNO(); GO BOTTOM; ? RECNO()", "2\n6\n"},
      // The scope stays with its order.
      {"SET ORDER TO QTY; GO TOP; ? NAME; SET ORDER TO NAME; GO BOTTOM; ? RECNO()", "fig     \n6\n"},
      {"SET SCOPE TO; GO TOP; ? NAME; GO BOTTOM; ? NAME", "apple   \npear    \n"},
      {"SET ORDER TO QTY; SET SCOPE TO 0, 5; LIST NAME",
       "Record#  NAME\n      5  banana  \n      1  pear    \n      4  apple   \n"},
  });
}

TEST_F(NavigationCommandsTest, ScopeBoundsMayHoldQuotesAndDatesOfAnyCentury) {
  runSteps({
      {"APPEND BLANK; REPLACE NAME WITH \"o'neil\"; APPEND BLANK; REPLACE NAME WITH \"x'y\" + '\"z'; REINDEX", ""},
      {"SET SCOPE TO \"o'neil\"; LIST NAME", "Record#  NAME\n      7  o'neil  \n"},
      {"SET SCOPE TO \"x'y\" + '\"z'; LIST NAME", "Record#  NAME\n      8  x'y\"z   \n"},
      // Under a format without the century the bounds still mean their years.
      {"SET DATE BRITISH; SET ORDER TO D; SET SCOPE TO STOD('19980101'), STOD('20001231'); LIST NAME",
       "Record#  NAME\n      2  fig     \n      6  fig     \n      1  pear    \n      4  apple   \n"},
  });
}

TEST_F(NavigationCommandsTest, StatusTellsTheKeyNumberInTheOrder) {
  std::string status = run("SEEK 'fig'; SKIP; STATUS");
  EXPECT_NE(status.find("record 6 of 6"), std::string::npos) << status;
  EXPECT_NE(status.find("order 3 key 4"), std::string::npos) << status;
  status = run("SET ORDER TO; STATUS");
  EXPECT_EQ(status.find("order"), std::string::npos) << status;
}

TEST_F(NavigationCommandsTest, SeekAndScopeWithoutAnOrderOrAValueChangeNothing) {
  for (const char* command : {"SEEK", "SEEK SOFT", "SET SCOPE 'a'", "SET SCOPE TO 'a', 'b', 'c'", "SEEK NOSUCHFIELD",
                              "SET ORDER TO; SEEK 'fig'", "SET ORDER TO; SET SCOPE TO 'a'"}) {
    run("SET ORDER TO NAME; GO 3");
    bool ok = true;
    std::string printed = run(command, &ok);
    EXPECT_FALSE(ok) << command;
    EXPECT_NE(printed.find("Error"), std::string::npos) << command << ": " << printed;
    EXPECT_EQ(run("? RECNO()"), "3\n") << command;
  }
}

}  // namespace
}  // namespace qf::test
