// A compiled program as readable lines, item by item: for people who wonder
// why an expression fails or is not optimised. Needs nothing but the block,
// so a host-side tool can list what the driver compiled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qf::expr {

// One line for the header (source text and area), one per body item and one
// for the end; a damaged item ends the listing with a line saying so.
// `size` bounds the bytes read: the block's allocation, or its programSize.
std::vector<std::string> listProgram(const std::uint8_t* block, std::size_t size);

// The operator table row's name as written ("" for the operand kinds).
const char* operatorRowName(std::uint16_t row);

}  // namespace qf::expr
