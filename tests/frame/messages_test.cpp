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

}  // namespace
}  // namespace qf::test
