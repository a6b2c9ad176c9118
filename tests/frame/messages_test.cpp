// The message texts as the host loads them from the driver module (the
// string table resource on Windows, the exported lookup elsewhere).
#include "res/messages.h"
#include "support/driver_fixture.h"

namespace qf::test {
namespace {

struct Row {
  unsigned code;
  const char* text;
};
constexpr Row kRows[] = {
#define QF_MESSAGE(name, code, text) {code, text},
#include "res/messages.inc"
#undef QF_MESSAGE
};

using MessagesTest = DriverTest;

TEST_F(MessagesTest, EveryCodeLoadsItsExactTextFromTheDriverModule) {
  EXPECT_EQ(std::size(kRows), 98u);
  for (const Row& row : kRows) {
    EXPECT_EQ(engine().driver().messageText(row.code), row.text) << row.code;
  }
  EXPECT_EQ(engine().driver().messageText(101), "");
}

TEST_F(MessagesTest, TextsThatDifferFromTheirNeighbours) {
  EXPECT_EQ(engine().driver().messageText(6500), "Xbase expression error: length");
  EXPECT_EQ(engine().driver().messageText(6900), "XBase expression incomplete\n%s");
  EXPECT_EQ(engine().driver().messageText(962), "Password required.");
  EXPECT_EQ(engine().driver().formatMessage(1800, "X.DBF"), "File open error : X.DBF.");
  EXPECT_EQ(engine().driver().formatMessage(6900, "A+"), "XBase expression incomplete\nA+");
  EXPECT_EQ(engine().driver().formatMessage(3200, nullptr), "Invalid work area");
}

// A report's argument is shown where its text has a place for it, and after
// the text where it has none, so that every message names what it is about.
TEST_F(MessagesTest, AnArgumentWithoutAPlaceFollowsTheText) {
  EXPECT_EQ(engine().driver().formatMessage(800, "T.CDX tag NAME page 4608"),
            "INDEX RDE index format error : T.CDX tag NAME page 4608");
  EXPECT_EQ(engine().driver().formatMessage(2500, "/data/T.DBF (No space left on device)"),
            "File write error : /data/T.DBF (No space left on device)");
  EXPECT_EQ(engine().driver().formatMessage(2500, ""), "File write error");
  EXPECT_EQ(engine().driver().formatMessage(2500, nullptr), "File write error");
  EXPECT_EQ(engine().driver().formatMessage(1800, nullptr), "File open error : %s.");
}

}  // namespace
}  // namespace qf::test
