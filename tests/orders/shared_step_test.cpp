// A reader stepping through a shared order one key at a time, or seeking in
// it, goes through the pages it has cached without the index lock while
// nobody changed the file; once another process added or moved a key, the
// next step, forward or back, and the next seek follow the order as it is
// now, not the pages kept from before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/driver_fixture.h"
#include "support/helper_host.h"
#include "support/helper_process.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

constexpr std::size_t kNameLength = 8;

std::string recordOf(const std::string& name) {
  std::string record = " " + name;
  record.resize(kNameLength + 1, ' ');
  return record;
}

// Opens the table shared and either appends a record (`append NAME`) or
// gives record N a new name (`rename N NAME`), then closes it.
QF_TEST_HELPER(editSharedName) {
  const std::string& table = arguments.at(0);
  const std::string& what = arguments.at(1);
  return inHelperHost(table, 0, [&](const DriverMethodTable& m, WORKAREA* wa) {
    std::string record = recordOf(arguments.back());
    if (what == "append") {
      if (m.dbfAppend(wa, 0) != 1) return 20;
    } else if (m.dbfGo(wa, static_cast<std::uint32_t>(std::stoul(arguments.at(2)))) != 1) {
      return 21;
    }
    if (m.dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(record.data())) != 1) return 22;
    return m.dbfFlush(wa) == 1 ? 0 : 23;
  });
}

class SharedStepTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    DbfBuilder builder;
    builder.field("NAME", 'C', kNameLength);
    // One leaf: every step below stays in it.
    for (const char* name : {"b10", "b20", "b30", "b40", "b50", "b60"}) builder.record({name});
    builder.write(path("S.DBF"));
    WORKAREA* maker = openTable("S.DBF");
    ASSERT_NE(maker, nullptr);
    ASSERT_EQ(OrderCalls(m()).create(maker, {.key = "NAME", .tag = "NAME"}), 1);
    ASSERT_TRUE(closeTable(maker));
    wa_ = openTable("S.DBF", nullptr, true);
    ASSERT_NE(wa_, nullptr);
    ASSERT_TRUE(OrderCalls(m()).focus(wa_, 1));
  }

  // The other process's edit, finished before this returns.
  void edit(const std::vector<std::string>& what) {
    std::vector<std::string> arguments{path("S.DBF")};
    arguments.insert(arguments.end(), what.begin(), what.end());
    ASSERT_EQ(runHelper("editSharedName", arguments), 0);
  }

  // Without its pad.
  std::string nameHere() {
    std::string name = readTextField(wa_, 1, kNameLength);
    return name.substr(0, name.find(' '));
  }

  std::string step(std::int32_t n) {
    EXPECT_EQ(m().dbfSkip(wa_, n), 1);
    return nameHere();
  }

  WORKAREA* wa_ = nullptr;
};

TEST_F(SharedStepTest, AStepAfterAnotherProcesssChangeFollowsTheOrderAsItIsNow) {
  ASSERT_EQ(m().dbfGoTop(wa_), 1);
  EXPECT_EQ(nameHere(), "b10");
  EXPECT_EQ(step(1), "b20");
  EXPECT_EQ(step(1), "b30");
  EXPECT_EQ(step(-1), "b20") << "nobody changed the file: the cached leaf serves";

  edit({"append", "b25"});
  EXPECT_EQ(step(1), "b25") << "the key added after the current one";
  EXPECT_EQ(recno(wa_), 7);

  edit({"rename", "3", "a00"});  // b30 moves to the top
  EXPECT_EQ(step(1), "b40") << "the key moved away is passed";
  edit({"append", "b35"});
  EXPECT_EQ(step(-1), "b35") << "back to the key added before the current one";
  EXPECT_EQ(step(-1), "b25");
  EXPECT_EQ(step(-1), "b20");
  EXPECT_EQ(step(-1), "b10");
  EXPECT_EQ(step(-1), "a00");
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

// A seek through the pages it cached finds the order as the other process
// left it: a key it added, and no longer a key it moved away.
TEST_F(SharedStepTest, ASeekAfterAnotherProcesssChangeFindsTheOrderAsItIsNow) {
  ASSERT_TRUE(seekText(wa_, "b40"));
  EXPECT_FALSE(seekText(wa_, "b45")) << "not there yet";
  EXPECT_TRUE(seekText(wa_, "b40")) << "nobody changed the file: the cached pages serve";

  edit({"append", "b45"});
  EXPECT_TRUE(seekText(wa_, "b45")) << "the key the other process added";
  EXPECT_EQ(recno(wa_), 7);
  edit({"rename", "4", "c00"});
  EXPECT_FALSE(seekText(wa_, "b40")) << "the key the other process moved away";
  EXPECT_TRUE(seekText(wa_, "c00"));
  EXPECT_EQ(recno(wa_), 4);
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

}  // namespace
}  // namespace qf::test
