/*
 * Makes an order controlling and moves through it record by record, collecting the numbers until
 * dbfEof reports the end. Both kinds of move go through the step lambda, which times them and
 * notes a failure in the result.
 */
#include "support/order_walk.h"

#include "support/order_calls.h"

namespace qf::test {

OrderWalk walkOrder(const DriverMethodTable& m, WORKAREA* wa, std::uint16_t number, std::size_t limit,
                    const std::function<bool(std::int32_t record)>& visit) {
  OrderWalk walk;
  if (OrderCalls(m).focus(wa, number) != 1) {
    walk.stopped = "the order could not be made controlling";
    return walk;
  }
  auto step = [&](const std::function<std::uint16_t()>& move) {
    const auto start = std::chrono::steady_clock::now();
    if (move() == 1) return true;
    // The records met so far number the step: 0 is the go top, 2 the skip away from the second
    // record.
    walk.failedStep = walk.records.size();
    walk.failedStepTook = std::chrono::steady_clock::now() - start;
    walk.stopped = "step " + std::to_string(walk.failedStep) + " failed";
    return false;
  };
  if (!step([&] { return m.dbfGoTop(wa); })) return walk;
  for (;;) {
    std::int32_t atEnd = 0;
    m.dbfEof(wa, &atEnd);
    if (atEnd != 0) break;
    // Tested after the end, so an order of exactly limit records still counts as whole.
    if (walk.records.size() >= limit) {
      walk.stopped = "more than " + std::to_string(limit) + " records";
      return walk;
    }
    VALUE here{};
    here.type = kValueInt32;
    m.dbfRecno(wa, &here);
    walk.records.push_back(here.payload.integer);
    if (visit && !visit(here.payload.integer)) {
      walk.stopped = "stopped at record " + std::to_string(here.payload.integer);
      return walk;
    }
    if (!step([&] { return m.dbfSkip(wa, 1); })) return walk;
  }
  walk.whole = true;
  return walk;
}

}  // namespace qf::test
