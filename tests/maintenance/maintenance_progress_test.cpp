// The progress a pack and a conversion send to the host's status window:
// whole percentages, rising, each sent once, ending at 100.
#include <gtest/gtest.h>

#include "maintenance/pack_table.h"
#include "platform/platform.h"
#include "support/driver_fixture.h"

namespace qf::test {
namespace {

// The percentage arrives negated in wParam, so a value of -40 is stored as 40. The context is the
// vector given at registration; any other message is ignored.
std::intptr_t collect(void* context, unsigned message, std::uintptr_t wParam, std::intptr_t) {
  if (message == platform::kKeyDownMessage) {
    static_cast<std::vector<int>*>(context)->push_back(-static_cast<int>(static_cast<std::intptr_t>(wParam)));
  }
  return 0;
}

class MaintenanceProgressTest : public DriverTest {};

TEST_F(MaintenanceProgressTest, PercentagesRiseOnceEachToOneHundred) {
  writePackTable(path("P"), {.records = 5000, .ciphered = false});
  WORKAREA* wa = openTable("P.DBF");
  ASSERT_NE(wa, nullptr);
  m().dbfSetPassword(wa, kPackPassword);
  struct Step {
    const char* what;
    std::uint16_t (*run)(const DriverMethodTable&, WORKAREA*);
    int passes;  // a pack walks the records twice: the slide and the memo copy
  };
  // The order matters because all three work on the same open table: the pack meets records the
  // first step encrypted, and the last step decrypts what the pack left.
  const Step steps[] = {
      {"encrypt", [](const DriverMethodTable& m, WORKAREA* w) { return m.dbfEncryptDbf(w); }, 1},
      {"pack", [](const DriverMethodTable& m, WORKAREA* w) { return m.dbfPack(w); }, 2},
      {"decrypt", [](const DriverMethodTable& m, WORKAREA* w) { return m.dbfDecryptDbf(w); }, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    std::vector<int> sent;
    const platform::WindowHandle window = platform::registerMessageSink(&collect, &sent);
    task().context().progressWindow = window;
    EXPECT_EQ(step.run(m(), wa), 1);
    // Cleared before the sink goes, so the task never holds the handle of an unregistered window.
    task().context().progressWindow = 0;
    platform::unregisterMessageSink(window);
    int ends = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_GE(sent[i], 1);
      EXPECT_LE(sent[i], 100);
      if (sent[i] == 100) ++ends;
      // A value after 100 starts a new pass and may be low again: 99, 100, 1 is accepted, while
      // 40, 40 fails.
      if (i > 0 && sent[i - 1] != 100) {
        EXPECT_GT(sent[i], sent[i - 1]);
      }
    }
    EXPECT_EQ(ends, step.passes);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), 100);
    // A bare jump to 100 would satisfy the checks above, so a minimum number of steps is asked for
    // too.
    EXPECT_GT(sent.size(), 10u);
  }
}

}  // namespace
}  // namespace qf::test
