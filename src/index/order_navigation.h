// Moving a work area in the key order of its controlling order: go top, go
// bottom, skip, seek and going to a relative key position. Each honours the
// order's scope (the low bound marks the top in the order's direction, the
// high bound, or the low one when there is none, the bottom) and the
// visibility tests, and holds the index lock as a reader in shared use.
#pragma once

#include <cstdint>

#include "frame/prologue.h"
#include "index/order_records.h"

namespace qf::index {

// 1, or 0 when a step failed or the scope holds no key (the area is then at
// the end).
std::uint16_t goTopInOrder(MethodCall& call, OrderTag& order);
std::uint16_t goBottomInOrder(MethodCall& call, OrderTag& order);
// `n` keys in the order's direction.
std::uint16_t skipInOrder(MethodCall& call, OrderTag& order, std::int32_t n);
// A seek of `value` (a character value converted to key form, anything else
// raw key bytes); the value's payload answers 1 when the area stands on a
// record afterwards.
std::uint16_t seekInOrder(MethodCall& call, OrderTag& order, bool soft, VALUE* value);
// The record of the key at relative position `position` in the order's
// direction, then the first visible one from there.
std::uint16_t goRelativeInOrder(MethodCall& call, OrderTag& order, double position);

// The relative positions (in the order's direction) of the scope's first
// and last keys, computed once and kept on the order; false when the order
// has no scope or the scope holds no key.
bool scopePositions(MethodCall& call, OrderTag& order, double& top, double& bottom);

}  // namespace qf::index
