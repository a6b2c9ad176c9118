// The type check of a compiled body: chooses each operator's typed variant,
// converts raw date and number operands where a variant needs it, and
// yields the expression's result type.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qf::expr {

// Checks the items from `body` up to the end item (`length` bytes readable)
// and rewrites rows and operand kinds in place. Returns the result type
// letter, or 0 after reporting 6700, 7000 or 7700.
std::uint16_t typeCheckBody(std::uint8_t* body, std::size_t length);

}  // namespace qf::expr
