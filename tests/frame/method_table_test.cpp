// The method table as the host sees it: slots, exports, the prologue's silent
// and reported refusals, and the unsupported methods.
#include <cstring>
#include <string>

#include "frame/method_table.h"
#include "host/driver_module.h"
#include "host/key_translation.h"
#include "platform/platform.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/helper_process.h"

namespace qf::test {
namespace {

// Calls a method with value-initialised arguments of its own types.
template <class... Args>
std::uint16_t callWithDefaults(std::uint16_t(QF_CALL* method)(Args...)) {
  // The argument types are deduced from the method pointer, so one template serves every signature
  // in the list. Pointers arrive as null and numbers as 0.
  return method(Args{}...);
}

// The rows of the method list, as the host expects to find them.
struct MethodRow {
  const char* name;
  bool exported;
  bool built;
};
// The slot number in the list is dropped here, so a row's index equals its slot only while
// methods.inc lists the methods in slot order without gaps. The tests below index by slot and rely
// on that.
constexpr MethodRow kMethodRows[kMethodSlots] = {
#define QF_BUILT(slot, name, steps, params) {#name, true, true},
#define QF_PENDING(slot, name, steps, params) {#name, true, false},
#define QF_HIDDEN_BUILT(slot, name, steps, params) {#name, false, true},
#define QF_HIDDEN_PENDING(slot, name, steps, params) {#name, false, false},
#include "frame/methods.inc"
#undef QF_BUILT
#undef QF_PENDING
#undef QF_HIDDEN_BUILT
#undef QF_HIDDEN_PENDING
};

using MethodTableTest = DriverTest;

TEST_F(MethodTableTest, EveryExportedSlotIsTheExportedFunctionAndSlot75IsNotExported) {
  // Reads the table as a plain array of pointers, which works only while the table holds nothing
  // but method pointers in slot order.
  const auto* slots = reinterpret_cast<void* const*>(&m());
  for (int slot = 0; slot < kMethodSlots; ++slot) {
    const MethodRow& info = kMethodRows[slot];
    ASSERT_NE(slots[slot], nullptr) << info.name;
    // The lookup goes by name and must give the very address in the slot. For a hidden method it
    // must give null, although its slot is filled like the others.
    void* exported = platform::librarySymbol(engine().driver().module(), info.name);
    if (info.exported) {
      EXPECT_EQ(exported, slots[slot]) << info.name << " in slot " << slot;
    } else {
      EXPECT_EQ(exported, nullptr) << info.name << " must not be exported";
    }
  }
  // These fixed rows catch a list that has shifted as a whole, which the loop above would not
  // notice if the table shifted with it.
  EXPECT_FALSE(kMethodRows[75].exported);
  EXPECT_STREQ(kMethodRows[30].name, "dbfOpen");
  EXPECT_STREQ(kMethodRows[44].name, "dbfUnsupported");
  for (const char* entry : {"GetFuncTable", "LoadFuncTable", "IsServerLoaded"}) {
    EXPECT_NE(platform::librarySymbol(engine().driver().module(), entry), nullptr) << entry;
  }
}

TEST_F(MethodTableTest, IsServerLoadedAnswersZero) {
  using Fn = std::uint32_t(QF_CALL*)(std::uint32_t);
  auto isServerLoaded = reinterpret_cast<Fn>(platform::librarySymbol(engine().driver().module(), "IsServerLoaded"));
  ASSERT_NE(isServerLoaded, nullptr);
  EXPECT_EQ(isServerLoaded(12345), 0u);
}

TEST_F(MethodTableTest, PendingMethodsReportUnsupportedWithTheirOwnName) {
  const MethodRow* info = kMethodRows;
  int pending = 0;
// Built methods expand to nothing, so only the pending rows of the list turn into code in this
// test.
#define QF_BUILT(slot, name, steps, params)
// Each pending method is called with null and zero arguments and must still report its own name,
// not an invalid area. The errors are cleared after every row, since the next one again expects
// exactly one.
#define QF_PENDING(slot, name, steps, params)                                  \
  {                                                                            \
    ASSERT_FALSE(info[slot].built);                                            \
    EXPECT_EQ(callWithDefaults(m().name), 0) << #name;                         \
    ASSERT_EQ(task().errors().size(), 1u) << #name;                            \
    EXPECT_EQ(task().errors()[0].code, kUnsupported) << #name;                 \
    EXPECT_EQ(task().errors()[0].argument, #name);                             \
    EXPECT_EQ(task().errors()[0].message, "RDE Unsupported function : " #name); \
    task().clearErrors();                                                      \
    ++pending;                                                                 \
  }
// The hidden rows go through the same two macros, so a pending method that is not exported is
// checked as well, through its slot.
#define QF_HIDDEN_BUILT QF_BUILT
#define QF_HIDDEN_PENDING QF_PENDING
#include "frame/methods.inc"
#undef QF_BUILT
#undef QF_PENDING
#undef QF_HIDDEN_BUILT
#undef QF_HIDDEN_PENDING
  // The count is recorded and not asserted, so building a pending method does not break this test.
  RecordProperty("pending", pending);
}

// With no argument handed over there is nothing to put in the text, so the %s stays in the message
// as it is.
TEST_F(MethodTableTest, DbfUnsupportedReportsThroughTheCodeOnlyService) {
  EXPECT_EQ(m().dbfUnsupported(nullptr), 0);
  ASSERT_EQ(task().errors().size(), 1u);
  EXPECT_EQ(task().errors()[0].code, kUnsupported);
  EXPECT_FALSE(task().errors()[0].hasArgument);
  EXPECT_EQ(task().errors()[0].message, "RDE Unsupported function : %s");
}

TEST_F(MethodTableTest, AreaOutsideTheTaskTableIsRefusedSilently) {
  WORKAREA stranger{};
  // The values 7, 9 and "untouched" are marks: if they are still there after the calls, the
  // refused methods wrote nothing to their outputs.
  std::int32_t flag = 7;
  std::uint16_t count = 9;
  char name[16] = "untouched";
  EXPECT_EQ(m().dbfBof(nullptr, &flag), 0);
  EXPECT_EQ(m().dbfEof(&stranger, &flag), 0);
  EXPECT_EQ(m().dbfFieldCount(&stranger, &count), 0);
  EXPECT_EQ(m().dbfAlias(&stranger, name), 0);
  EXPECT_EQ(flag, 7);
  EXPECT_EQ(count, 9);
  EXPECT_STREQ(name, "untouched");
  EXPECT_TRUE(task().errors().empty());
}

TEST_F(MethodTableTest, AreaWithoutATableReportsInvalidWorkArea) {
  // Unlike the stranger above, this area belongs to the task but has no table open, so the refusal
  // is reported and not silent.
  WORKAREA* wa = newArea();
  ASSERT_NE(wa, nullptr);
  std::int32_t flag = 7;
  EXPECT_EQ(m().dbfEof(wa, &flag), 0);
  EXPECT_EQ(flag, 7);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kInvalidWorkArea});
  EXPECT_FALSE(task().errors().size());
}

TEST_F(MethodTableTest, FoundNeedsNoValidArea) {
  // An area that is in no table, with a driver record that has no file.
  WORKAREA stranger{};
  // Allocated through the host, so it must go back through releaseBlock at the end; the area
  // itself is a local and does not free it.
  auto* area = static_cast<DbfArea*>(host::allocateBlock(sizeof(DbfArea)));
  area->foundFlag = 1;
  stranger.dbfArea = area;
  std::int32_t found = 0;
  EXPECT_EQ(m().dbfFound(&stranger, &found), 1);
  EXPECT_EQ(found, 1);
  EXPECT_TRUE(task().errors().empty());
  host::releaseBlock(area);
}

TEST_F(MethodTableTest, SysNameNeedsNoArea) {
  char name[32] = {};
  EXPECT_EQ(m().dbfSysName(nullptr, name), 1);
  EXPECT_STREQ(name, "QORFOX 1.32.09");
}

// A driver library that has never been handed a service table: every method
// answers 0 without touching it. In a process of its own, because the library
// in this one already has the engine's services.
QF_TEST_HELPER(callMethodsBeforeLoad) {
  static_cast<void>(arguments);
  platform::ModuleHandle module = platform::loadLibrary(host::DriverModule::defaultPath().c_str());
  // The exit code tells the failures apart: 10 when the library does not load, 11 when it gives no
  // table, and from 20 up for a method. With dbfOpen in slot 30, for example, a wrong answer from
  // it ends the helper with 50.
  if (module == nullptr) return 10;
  auto getTable = reinterpret_cast<DriverMethodTable*(QF_CALL*)()>(platform::librarySymbol(module, "GetFuncTable"));
  if (getTable == nullptr || getTable() == nullptr) return 11;
  const DriverMethodTable& table = *getTable();
  // 20 + the slot of the first method that answered otherwise.
#define QF_BUILT(slot, name, steps, params) \
  if (callWithDefaults(table.name) != 0) return 20 + slot;
// All four kinds share one check, because before the load a pending method has no service to
// report through and must answer 0 like a built one.
#define QF_PENDING QF_BUILT
#define QF_HIDDEN_BUILT QF_BUILT
#define QF_HIDDEN_PENDING QF_BUILT
#include "frame/methods.inc"
#undef QF_BUILT
#undef QF_PENDING
#undef QF_HIDDEN_BUILT
#undef QF_HIDDEN_PENDING
  return 0;
}

TEST(DriverBeforeLoad, EveryMethodAnswersZero) { EXPECT_EQ(runHelper("callMethodsBeforeLoad", {}), 0); }

TEST(HostKeyTranslation, RaiseGivesTheSmallestKeyAboveThePrefixAndLowerUndoesIt) {
  struct Case {
    std::string key, raised;
  };
  // Raising adds one to the last byte and carries leftwards: AB becomes AC, while in A FF the last
  // byte wraps to 00 and the carry turns A into B. A key of FF bytes alone has no larger key of
  // its length and stays as it is.
  const Case cases[] = {
      {"AB", "AC"},
      {std::string("A\xFF", 2), "B\x00"},
      {std::string("\x01\xFF\xFF", 3), std::string("\x02\x00\x00", 3)},
      {std::string("\xFF\xFF", 2), std::string("\xFF\xFF", 2)},
  };
  for (const Case& c : cases) {
    std::string key = c.key;
    host::raiseKey(reinterpret_cast<std::uint8_t*>(key.data()), static_cast<std::uint16_t>(key.size()));
    // The literal "B\x00" ends at its zero, so that raised string holds only B. Taking the key's
    // length from data() brings in the terminating zero and gives the two bytes B 00.
    EXPECT_EQ(key, std::string(c.raised.data(), c.key.size()));
    // The key of FF bytes was not raised, so there is nothing for lowerKey to undo.
    if (c.key != std::string("\xFF\xFF", 2)) {
      host::lowerKey(reinterpret_cast<std::uint8_t*>(key.data()), static_cast<std::uint16_t>(key.size()));
      EXPECT_EQ(key, c.key);
    }
  }
}

}  // namespace
}  // namespace qf::test
