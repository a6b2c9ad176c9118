#include "build/key_order.h"

#include "frame/driver_state.h"

namespace qf::build {

KeyOrder::KeyOrder(std::uint16_t keyLength, std::int32_t oem, std::int32_t characterKeys)
    : keyLength_(keyLength), oem_(oem), characterKeys_(characterKeys) {
  if (hostIsByteOrder(oem, characterKeys)) mode_ = keyLength == 8 ? Mode::kWords : Mode::kBytes;
}

// The host compares keys byte by byte from the first differing one (the
// leaf search relies on that too), so its order is byte order exactly when
// every byte sorts after the one below it. A second check with two bytes
// makes sure the first byte weighs more than the second.
bool KeyOrder::hostIsByteOrder(std::int32_t oem, std::int32_t characterKeys) {
  auto compare = [&](const std::uint8_t* a, const std::uint8_t* b, std::uint16_t length) {
    return host()->compareKeys(a, b, length, oem, characterKeys);
  };
  for (int b = 0; b < 256; ++b) {
    const std::uint8_t low[1] = {static_cast<std::uint8_t>(b)};
    const std::uint8_t high[1] = {static_cast<std::uint8_t>(b + 1)};
    if (compare(low, low, 1) != 0) return false;
    if (b == 255) break;
    if (compare(low, high, 1) >= 0 || compare(high, low, 1) <= 0) return false;
  }
  const std::uint8_t first[2] = {0x00, 0xFF};
  const std::uint8_t second[2] = {0x01, 0x00};
  return compare(first, second, 2) < 0 && compare(second, first, 2) > 0;
}

int KeyOrder::compareThroughHost(const std::uint8_t* a, const std::uint8_t* b) const {
  std::uint16_t i = 0;
  while (i < keyLength_ && a[i] == b[i]) ++i;
  if (i == keyLength_) return 0;
  return host()->compareKeys(a + i, b + i, static_cast<std::uint16_t>(keyLength_ - i), oem_, characterKeys_);
}

}  // namespace qf::build
