// The host side of a helper process: its own engine, with one table opened
// shared in area 1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "frame/method_table.h"
#include "frame/records.h"

namespace qf::test {

// Starts an engine, opens `table` shared under the lock offset scheme
// `scheme` and runs `body`; the table is closed afterwards. The body's result,
// or 10 and 11 when the engine or the open failed.
int inHelperHost(const std::string& table, std::int32_t scheme,
                 const std::function<int(const DriverMethodTable&, WORKAREA*)>& body);

}  // namespace qf::test
