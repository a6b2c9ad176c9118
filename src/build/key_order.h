// How the keys of one build compare. The host's comparison decides, but
// asking it for every pair of keys costs a third of a build: at the start
// of a build the host is asked once, with single bytes, whether its
// collation is plain byte order for these keys. If it is, keys are compared
// here (8-byte numeric and date keys as 64-bit big-endian integers, others
// byte by byte); if not, equal leading bytes are skipped here and the host
// compares from the first differing byte on, as the leaf search does.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace qf::build {

class KeyOrder {
 public:
  enum class Mode : std::uint8_t { kHostFromDifference, kBytes, kWords };

  KeyOrder() = default;
  // Asks the host (the probe costs a few hundred calls).
  KeyOrder(std::uint16_t keyLength, std::int32_t oem, std::int32_t characterKeys);

  Mode mode() const { return mode_; }
  bool byteOrder() const { return mode_ != Mode::kHostFromDifference; }
  std::uint16_t keyLength() const { return keyLength_; }

  // Negative, 0 or positive as `a` sorts before, with or after `b`.
  int compare(const std::uint8_t* a, const std::uint8_t* b) const {
    if (mode_ == Mode::kWords) {
      std::uint64_t x = word(a), y = word(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    if (mode_ == Mode::kBytes) return std::memcmp(a, b, keyLength_);
    return compareThroughHost(a, b);
  }

  // The first 8 key bytes as a big-endian integer (zeros past a shorter
  // key): under byte order a smaller prefix means a smaller key.
  std::uint64_t prefix(const std::uint8_t* key) const {
    if (keyLength_ >= 8) return word(key);
    std::uint8_t bytes[8] = {};
    std::memcpy(bytes, key, keyLength_);
    return word(bytes);
  }

  static std::uint64_t word(const std::uint8_t* bytes) {
    std::uint64_t v;
    std::memcpy(&v, bytes, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }

  // Whether the host's comparison orders keys as their bytes do.
  static bool hostIsByteOrder(std::int32_t oem, std::int32_t characterKeys);

 private:
  int compareThroughHost(const std::uint8_t* a, const std::uint8_t* b) const;

  Mode mode_ = Mode::kHostFromDifference;
  std::uint16_t keyLength_ = 0;
  std::int32_t oem_ = 0;
  std::int32_t characterKeys_ = 1;
};

}  // namespace qf::build
