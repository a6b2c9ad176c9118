// The rules an area's state keeps between methods, each broken once.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "frame/area_invariants.h"

namespace qf {
namespace {

// Builds one area that satisfies brokenAreaRule, then spoils a fresh copy in one way per round and
// expects a rule to be named each time. A null answer means no rule is broken. The last part shows
// that a held lock is judged together with how the table is opened.
TEST(AreaInvariants, EachRuleCatchesItsBreak) {
  // Nine bytes each: recordLength is 8, and the byte at index 8 stays zero in a sound area.
  std::uint8_t buffers[3][9] = {};
  alignas(8) std::uint8_t nodeBytes[32] = {};
  auto* node = reinterpret_cast<LockNode*>(nodeBytes);  // only its address is looked at
  auto sound = [&] {
    DbfArea area{};
    area.compareRecord = buffers[0];
    area.recordBuffer = buffers[1];
    area.lastReadRecord = buffers[2];
    area.recordLength = 8;
    area.recordNumber = 1;
    area.lockState = -1;
    return area;
  };
  DbfArea area = sound();
  EXPECT_EQ(brokenAreaRule(area), nullptr);
  const std::function<void(DbfArea&)> breaks[] = {
      [](DbfArea& a) { a.lastReadRecord = nullptr; },
      [](DbfArea& a) { a.recordBuffer[a.recordLength] = 'x'; },
      [](DbfArea& a) { a.eofFlag = 2; },
      [](DbfArea& a) { a.eofFlag = 1, a.recordHot = 1; },
      [](DbfArea& a) { a.recordHot = 1, a.recordNumber = 0; },
      [](DbfArea& a) { a.lockState = 3; },
      [&](DbfArea& a) { a.lockListHead = node; },
      [](DbfArea& a) { a.singleLock = 4; },  // exclusive tables lock nothing
  };
  for (std::size_t i = 0; i < std::size(breaks); ++i) {
    // The second break writes 'x' to buffers[1][8], which the areas share, so without clearing it
    // later rounds would pass on that leftover.
    std::memset(buffers, 0, sizeof buffers);
    DbfArea broken = sound();
    breaks[i](broken);
    EXPECT_NE(brokenAreaRule(broken), nullptr) << "break " << i;
  }
  std::memset(buffers, 0, sizeof buffers);
  DbfArea shared = sound();
  shared.shared = 1;
  shared.singleLock = 4;
  shared.lockState = 0;
  EXPECT_EQ(brokenAreaRule(shared), nullptr) << "a shared table may hold locks";
}

}  // namespace
}  // namespace qf
