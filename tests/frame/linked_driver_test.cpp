// The unit tests reach the driver linked into their executable through the
// engine's test hook: its plain entry points handed over directly.
#include "frame/method_table.h"
#include "res/messages.h"
#include "support/driver_fixture.h"

namespace qf::test {
namespace {

TEST(LinkedDriver, TheEngineRunsOnTheLinkedCopy) {
  // The addresses are compared, not the contents, so a second copy of the driver with an equal
  // table would fail here.
  EXPECT_EQ(&engine().methods(), ::GetFuncTable());
  EXPECT_EQ(engine().methods().dbfOpen, &::qf::dbfOpen);
  EXPECT_EQ(engine().driver().module(), nullptr) << "no library is loaded";
  EXPECT_EQ(engine().driver().entryPoints().isServerLoaded(7), 0u);
  EXPECT_EQ(engine().driver().messageText(kUnsupported), "RDE Unsupported function : %s");
  // Code 101 stands for a code without a text: the lookup answers an empty string and does not
  // fail.
  EXPECT_EQ(engine().driver().messageText(101), "");
}

TEST(LinkedDriver, EntryPointsWithOneMissingAreRefusedBeforeTheDriverIsTouched) {
  host::DriverEntryPoints complete;
  complete.getFuncTable = &::GetFuncTable;
  complete.loadFuncTable = &::LoadFuncTable;
  complete.isServerLoaded = &::IsServerLoaded;
  complete.messageText = &::qorfoxMessageText;
  // Each copy lacks exactly one pointer, so a refusal can only come from that one.
  host::DriverEntryPoints noTable = complete, noLoad = complete, noMessages = complete;
  noTable.getFuncTable = nullptr;
  noLoad.loadFuncTable = nullptr;
  noMessages.messageText = nullptr;
  // These services are all zero. Had attach handed them to the driver before its check, the calls
  // after the loop could no longer report to the engine.
  HostServiceTable services{};
  for (const host::DriverEntryPoints* entry : {&noTable, &noLoad, &noMessages}) {
    std::string error;
    EXPECT_EQ(host::DriverModule::attach(*entry, &services, &error), nullptr);
    EXPECT_FALSE(error.empty());
  }
  // The driver still serves the engine's task.
  engine().mainTask().makeCurrent();
  // Cleared first, because the count of 1 below must come from dbfUnsupported alone; the refused
  // dbfEof adds nothing to the list.
  engine().mainTask().clearErrors();
  WORKAREA stranger{};
  std::int32_t flag = 7;
  EXPECT_EQ(engine().methods().dbfEof(&stranger, &flag), 0);
  EXPECT_EQ(engine().methods().dbfUnsupported(nullptr), 0);
  ASSERT_EQ(engine().mainTask().errors().size(), 1u) << "reported to the engine, not to the refused services";
  EXPECT_EQ(engine().mainTask().errors()[0].code, kUnsupported);
  engine().mainTask().clearErrors();
}

}  // namespace
}  // namespace qf::test
