// One end of a controlling order's scope: the bound in the order's key form
// and the caller's text it came from. Navigation reads bounds; the query
// layer's scope methods make and free them (the record is the 32-bit
// product's, pinned in order_record_layout.cpp).
#pragma once

#include <cstdint>

namespace qf {

#pragma pack(push, 1)
struct ScopeBound {
  std::uint8_t* key;      // 0: key length + 1 bytes
  char* text;             // 4: the caller's text, copied
  std::uint16_t keyType;  // 8: the order's
  std::uint16_t length;   // 10: significant key bytes, as the key conversion gave them
  std::uint8_t spare;     // 12
};
#pragma pack(pop)

struct OrderTag;

namespace index {

// Frees the order's scope, both bounds and the scope expression, and leaves
// them null; an order closes, or its scope is cleared, through this.
void releaseScope(OrderTag& order);

}  // namespace index
}  // namespace qf
