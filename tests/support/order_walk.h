// An order walked as a host walks it: the order made controlling, go top,
// then skip 1 until the end, each record met handed to the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/method_table.h"
#include "frame/records.h"

namespace qf::test {

struct OrderWalk {
  std::vector<std::int32_t> records;  // in the order met
  bool whole = false;                 // the walk reached the end
  // When a step failed: which (0 the go top) and how long it took, so that a
  // caller can tell a lock wait that ran out from a fault.
  std::size_t failedStep = 0;
  std::chrono::steady_clock::duration failedStepTook{};
  std::string stopped;                // why the walk ended early; empty when whole
};

// Walks order `number` (0: record order) from the top; `visit` sees each
// record as it becomes current and may end the walk by returning false.
// A walk longer than `limit` records ends as not whole.
OrderWalk walkOrder(const DriverMethodTable& m, WORKAREA* wa, std::uint16_t number, std::size_t limit,
                    const std::function<bool(std::int32_t record)>& visit = nullptr);

}  // namespace qf::test
