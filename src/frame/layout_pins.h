// Pins a record's field offsets and size on the 32-bit product, where the
// host and the driver's own routines rely on them; a slip fails the build.
// Elsewhere (64-bit pointers) the records are wider and nothing is pinned.
#pragma once

#include <cstddef>

namespace qf {

inline constexpr bool kLayoutPinned = sizeof(void*) == 4;

}  // namespace qf

#define QF_AT(type, field, offset) \
  static_assert(!::qf::kLayoutPinned || offsetof(type, field) == (offset), #type "." #field " must be at " #offset)
#define QF_SIZE(type, size) \
  static_assert(!::qf::kLayoutPinned || sizeof(type) == (size), #type " must be " #size " bytes")
