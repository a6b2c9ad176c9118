// The order list's answers to the expression functions (registered in
// expr::orderQueryHooks).
#pragma once

#include <cstddef>
#include <cstdint>

#include "expr/order_queries.h"

namespace qf::index {

std::uint16_t controllingOrderPosition(WORKAREA* wa);
std::size_t controllingOrderKeyText(WORKAREA* wa, char* out, std::size_t size);
const expr::OrderKeyDescription* controllingOrderKey(WORKAREA* wa);
bool namedOrderCurrentKey(TaskContext& task, WORKAREA* wa, const char* name, expr::NamedOrderKey& key);

}  // namespace qf::index
