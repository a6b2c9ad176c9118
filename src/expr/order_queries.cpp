#include "expr/order_queries.h"

namespace qf::expr {

std::uint16_t controllingOrderPosition(WORKAREA*) { return 0; }

std::size_t controllingOrderKeyText(WORKAREA*, char* out, std::size_t size) {
  if (out != nullptr && size > 0) out[0] = '\0';
  return 0;
}

const OrderKeyDescription* controllingOrderKey(WORKAREA*) { return nullptr; }

bool namedOrderCurrentKey(TaskContext&, WORKAREA*, const char*, NamedOrderKey&) { return false; }

}  // namespace qf::expr
