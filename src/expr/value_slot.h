// Typed values of the expression machine: the type letters and the value
// slots whose data lie one after the other in the task's work buffer.
#pragma once

#include <cstdint>
#include <cstring>

namespace qf::expr {

// Value type letters, stored as 16-bit words.
enum TypeLetter : std::uint16_t {
  kTypeNone = 0,
  kTypeCharacter = 'C',
  kTypeNumber = 'N',        // IEEE 754 double
  kTypeLogical = 'L',       // 32-bit integer, non-zero is true
  kTypeDayNumber = 'd',     // double
  kTypeDateText = 'D',      // "CCYYMMDD"
  kTypeNumericText = 'n',   // the stored text of a numeric field
};

inline constexpr int kNumberSize = 8;
inline constexpr int kLogicalSize = 4;

struct ValueSlot {
  std::uint16_t type;
  std::int16_t length;      // negative: the function that wrote it failed
  std::uint8_t* data;
};

// Readers that never look past the slot's own bytes: a value shorter than its
// type's size reads as 0 (only a damaged program can produce one).
inline double slotNumber(const ValueSlot& slot) {
  double value = 0.0;
  if (slot.length >= kNumberSize) std::memcpy(&value, slot.data, sizeof value);
  return value;
}

inline std::int32_t slotLogical(const ValueSlot& slot) {
  std::int32_t value = 0;
  if (slot.length >= kLogicalSize) std::memcpy(&value, slot.data, sizeof value);
  return value;
}

inline const char* slotText(const ValueSlot& slot) { return reinterpret_cast<const char*>(slot.data); }
inline std::size_t slotLength(const ValueSlot& slot) {
  return slot.length > 0 ? static_cast<std::size_t>(slot.length) : 0;
}

}  // namespace qf::expr
