/*
 * Passes each order question unchanged to the function pointer now held in orderQueryHooks. Until
 * other hooks are registered, the defaults there answer with 0, empty text, null or false.
 */
#include "expr/order_queries.h"

#include "expr/order_query_hook_table.h"

namespace qf::expr {

std::uint16_t controllingOrderPosition(WORKAREA* wa) { return orderQueryHooks.controllingOrderPosition(wa); }

std::size_t controllingOrderKeyText(WORKAREA* wa, char* out, std::size_t size) {
  return orderQueryHooks.controllingOrderKeyText(wa, out, size);
}

const OrderKeyDescription* controllingOrderKey(WORKAREA* wa) { return orderQueryHooks.controllingOrderKey(wa); }

bool namedOrderCurrentKey(TaskContext& task, WORKAREA* wa, const char* name, NamedOrderKey& key) {
  return orderQueryHooks.namedOrderCurrentKey(task, wa, name, key);
}

}  // namespace qf::expr
