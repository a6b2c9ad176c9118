// An append whose record cannot be written adds no record to any count:
// RECCOUNT() says what the file holds (a shared table's records go to the
// file at once; an exclusive table's cache keeps a record whose write-back
// failed and writes it once the disk works), with or without orders open.
#include <gtest/gtest.h>

#include "file/fault_io.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

class FailedAppendTest : public DriverTest {
 protected:
  void TearDown() override {
    clearFaults();
    removeFaultIo();
    DriverTest::TearDown();
  }
  std::int32_t count(WORKAREA* wa) {
    std::int32_t n = -1;
    EXPECT_EQ(m().dbfRecCount(wa, &n), 1);
    return n;
  }
};

TEST_F(FailedAppendTest, AFailedAppendIsNotCounted) {
  for (bool withOrder : {false, true}) {
    for (bool shared : {false, true}) {
      SCOPED_TRACE(std::string(withOrder ? "with an order" : "without orders") + (shared ? ", shared" : ", exclusive"));
      DbfBuilder().field("NAME", 'C', 8).record({"pear"}).record({"fig"}).write(path("A.DBF"));
      std::remove(path("A.CDX").c_str());
      if (withOrder) {
        WORKAREA* wa = openTable("A.DBF");
        ASSERT_NE(wa, nullptr);
        ASSERT_EQ(OrderCalls(m()).create(wa, {.key = "NAME", .tag = "NAME"}), 1);
        ASSERT_TRUE(closeTable(wa));
      }
      installFaultIo();
      clearFaults();
      WORKAREA* wa = openTable("A.DBF", nullptr, shared);
      ASSERT_NE(wa, nullptr);
      // Every write of the table fails from here on: a full disk.
      setFaultPlan({.failWrite = 1, .keepFailing = true});
      std::int32_t counted = 0;
      for (int i = 0; i < 3; ++i) {
        const std::string record = " kiwi    ";
        if (m().dbfAppend(wa, 0) == 1) {
          m().dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(record.data()));
          m().dbfFlush(wa);
        }
        counted = count(wa);
        if (shared) {
          EXPECT_EQ(counted, 2) << "attempt " << i;
        }
      }
      EXPECT_FALSE(takeErrorCodes().empty()) << "the failures were reported";
      clearFaults();
      closeTable(wa);
      takeErrorCodes();
      removeFaultIo();
      wa = openTable("A.DBF");
      ASSERT_NE(wa, nullptr);
      EXPECT_EQ(count(wa), counted) << "the count said what the file holds";
      ASSERT_TRUE(closeTable(wa));
      takeErrorCodes();
    }
  }
}

}  // namespace
}  // namespace qf::test
