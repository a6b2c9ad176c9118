// The memo file's byte formats, decoded and encoded in one place: the file
// header (next free block and block size), the 8-byte block header in front
// of every value and the 16-byte marker in front of binary values. The file
// header and block headers are big-endian; the marker's length is not.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qf::memo {

inline constexpr std::size_t kHeaderWordsSize = 8;      // the part of the file header that means something
inline constexpr std::size_t kCreatedHeaderSize = 512;  // what a new memo file starts with
inline constexpr std::size_t kBlockHeaderSize = 8;
inline constexpr std::size_t kMarkerSize = 16;
inline constexpr std::uint32_t kValueType = 1;          // the type of every value written here
inline constexpr std::uint32_t kMaxTextLength = 65518;
// A block size of 0 in a header means this many bytes.
inline constexpr std::uint32_t kDefaultBlockSize = 64;

inline std::uint32_t readU32BE(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
inline void writeU32BE(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The block size values are laid out in; 0 counts as the default.
inline std::uint32_t effectiveBlockSize(std::uint32_t stored) { return stored == 0 ? kDefaultBlockSize : stored; }

// Blocks a run of `bytes` bytes occupies (blockSize above 0).
inline std::uint64_t blocksFor(std::uint64_t bytes, std::uint32_t blockSize) {
  return (bytes + blockSize - 1) / blockSize;
}

// The first block of an empty file: blocks start after the 512-byte header.
inline std::uint32_t firstFreeBlock(std::uint32_t blockSize) {
  blockSize = effectiveBlockSize(blockSize);
  return blockSize > kCreatedHeaderSize ? 1 : static_cast<std::uint32_t>(kCreatedHeaderSize / blockSize);
}

struct FileHeader {
  std::uint32_t nextFree = 0;
  std::uint32_t blockSize = 0;

  static FileHeader decode(const std::uint8_t* bytes);   // 8 bytes
  void encode(std::uint8_t* bytes) const;                // 8 bytes
  // The header of a new, empty file with blocks of `blockSize` bytes.
  static FileHeader empty(std::uint16_t blockSize);
};

struct BlockHeader {
  std::uint32_t type = kValueType;
  std::uint32_t length = 0;   // bytes of data after the header

  static BlockHeader decode(const std::uint8_t* bytes);  // 8 bytes
  void encode(std::uint8_t* bytes) const;                // 8 bytes
  // A value whose first byte has bit 7 set is not there.
  bool absent() const { return (type & 0x80000000u) != 0; }
};

enum class MarkerKind { none, picture, blob };

struct Marker {
  MarkerKind kind = MarkerKind::none;
  std::uint32_t length = 0;   // bytes of the binary value after the marker

  // `available` bytes at `bytes`; fewer than 16 or no known marker give none.
  static Marker decode(const std::uint8_t* bytes, std::size_t available);
  void encode(std::uint8_t* bytes) const;                // 16 bytes
};

}  // namespace qf::memo
