// Progress of an order build reaches a window the host registered, across
// the two copies of the platform layer (the host's and the loaded driver's).
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"
#include "support/driver_fixture.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

class ProgressWindowTest : public DriverTest {};

TEST_F(ProgressWindowTest, TheHostsWindowHearsTheDriversProgress) {
  std::vector<int> percents;
  auto sink = [](void* context, unsigned message, std::uintptr_t wParam, std::intptr_t) -> std::intptr_t {
    if (message == platform::kKeyDownMessage) {
      static_cast<std::vector<int>*>(context)->push_back(-static_cast<int>(static_cast<std::intptr_t>(wParam)));
    }
    return 0;
  };
  platform::WindowHandle window = platform::registerMessageSink(sink, &percents);
  ASSERT_NE(window, 0u);
  DbfBuilder table;
  table.field("NAME", 'C', 8);
  for (int i = 0; i < 500; ++i) table.record({"n" + std::to_string(i * 7919 % 500)});
  table.write(path("P.DBF"));
  WORKAREA* wa = openTable("P.DBF");
  ASSERT_NE(wa, nullptr);
  task().context().progressWindow = window;
  OrderCalls orders(m());
  ASSERT_EQ(orders.create(wa, {.key = "NAME", .tag = "NAME"}), 1) << ::testing::PrintToString(errorCodes());
  task().context().progressWindow = 0;
  platform::unregisterMessageSink(window);
  ASSERT_FALSE(percents.empty()) << "no progress reached the host's window";
  EXPECT_EQ(percents.back(), 100);
  // Something that is no window is refused, not written through.
  int notAWindow = 0;
  EXPECT_FALSE(platform::isWindow(reinterpret_cast<platform::WindowHandle>(&notAWindow)));
  EXPECT_FALSE(platform::isWindow(1));
  EXPECT_FALSE(platform::isWindow(window)) << "a closed window";
}

}  // namespace
}  // namespace qf::test
