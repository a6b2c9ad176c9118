// PACK, ZAP, SET PASSWORD, ENCRYPT and DECRYPT in the shell: what they print,
// what they refuse, and a password that never shows in the output.
#include <string>

#include "platform/console.h"
#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

class MaintenanceCommandsTest : public ShellTest {};

TEST_F(MaintenanceCommandsTest, PackAndZap) {
  bool ok = false;
  const std::string use = "USE " + path("FRUIT") + " EXCLUSIVE; ";
  EXPECT_EQ(run(use + "PACK; LIST", &ok),
            "2 records kept\nRecord#  NAME     QTY\n      1  pear       3.5\n      2  kiwi      10.0\n");
  EXPECT_TRUE(ok);
  EXPECT_EQ(run(use + "ZAP; ? RECCOUNT()", &ok), "0\n");
  EXPECT_TRUE(ok);
  // Shared use is refused with the driver's report, and the table stays.
  writeFruit();
  std::string printed = run("USE " + path("FRUIT") + " SHARED; PACK", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(printed.find("Error 750: DBF must be opened for EXCLUSIVE use"), std::string::npos) << printed;
  EXPECT_EQ(run(use + "? RECCOUNT()"), "3\n");
  EXPECT_EQ(run(use + "PACK NOW", &ok), "Error: usage: PACK\n");
  EXPECT_FALSE(ok);
}

TEST_F(MaintenanceCommandsTest, EncryptAndDecryptUnderAPassword) {
  bool ok = false;
  const std::string use = "USE " + path("FRUIT") + " EXCLUSIVE; ";
  std::string printed = run(use + "ENCRYPT", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(printed.find("SET PASSWORD TO first"), std::string::npos) << printed;

  printed = run(use + "SET PASSWORD TO 'tangerine'; ENCRYPT; ? NAME", &ok);
  EXPECT_TRUE(ok) << printed;
  EXPECT_EQ(printed, "pear    \n");
  EXPECT_EQ(readFileBytes(path("FRUIT.DBF"))[0], 0x06);
  // Without the password the records show as stored; a wrong one is refused.
  EXPECT_NE(run(use + "? NAME"), "pear    \n");
  printed = run(use + "SET PASSWORD TO wrong; DECRYPT", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(printed.find("Error 962: Password required."), std::string::npos) << printed;
  EXPECT_EQ(printed.find("wrong"), std::string::npos) << "the password is never printed: " << printed;
  printed = run(use + "SET PASSWORD TO tangerine; DECRYPT; SET PASSWORD OFF; ? NAME", &ok);
  EXPECT_TRUE(ok) << printed;
  EXPECT_EQ(printed, "pear    \n");
  EXPECT_EQ(readFileBytes(path("FRUIT.DBF"))[0], 0x03);
  // A script cannot be asked for a password (the test's own input may be a
  // terminal, where the shell would ask).
  if (!platform::standardInputIsTerminal()) {
    printed = run(use + "SET PASSWORD TO", &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(printed.find("give the password, or type it at a terminal"), std::string::npos) << printed;
  }
}

TEST_F(MaintenanceCommandsTest, HelpSaysTheCipherIsNoStrongEncryption) {
  const std::string printed = run("HELP");
  EXPECT_NE(printed.find("SET PASSWORD TO"), std::string::npos);
  EXPECT_NE(printed.find("not strong"), std::string::npos) << printed;
  // The other SET commands still answer.
  bool ok = false;
  run("SET EXACT OFF", &ok);  // the default: the task outlives the shell
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace qf::test
