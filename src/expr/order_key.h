// What the expression code needs to know of an order to make its keys: the
// key type and length and the compiled key and FOR expressions. The index
// code's order record embeds one of these and hands it to the key routines.
#pragma once

#include <cstdint>

namespace qf::expr {

// Key types, in the host's value type codes.
enum KeyType : std::uint16_t {
  kKeyInteger = 2,       // numeric, held by the host as a 16-bit integer
  kKeyNumber = 8,
  kKeyDate = 32,
  kKeyLogical = 128,
  kKeyCharacter = 1024,
};

inline constexpr std::uint16_t kNumericKeyLength = 8;
inline constexpr std::uint16_t kLogicalKeyLength = 1;
// Longest key an order holds.
inline constexpr std::uint16_t kMaxKeyLength = 240;

struct OrderKeyDescription {
  std::uint16_t keyType = kKeyCharacter;
  std::uint16_t keyLength = 0;
  const std::uint8_t* keyExpression = nullptr;  // CompiledExpression
  const std::uint8_t* forCondition = nullptr;   // null: every record has a key
};

}  // namespace qf::expr
