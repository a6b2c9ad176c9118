/*
 * Converts the file header, block headers and binary markers between structs and raw bytes. The
 * two header decoders take the numbers as they come and need 8 readable bytes; only the marker
 * decoder checks its input and takes a byte count. Range checks against the file are left to the
 * callers.
 */
#include "memo/memo_format.h"

#include <cstring>

namespace qf::memo {

namespace {

constexpr char kPictureText[] = "@QORPIC@";
constexpr char kBlobText[] = "@R_BLOB@";
constexpr std::size_t kMarkerTextSize = 8;
// Bytes 9 to 11 of a marker as written; readers check only 10 and 11.
constexpr std::uint8_t kMarkerFill = 0x1A;
constexpr std::uint8_t kMarkerCheck1 = 0x0B;
constexpr std::uint8_t kMarkerCheck2 = 0x0C;

}  // namespace

FileHeader FileHeader::decode(const std::uint8_t* bytes) {
  return FileHeader{readU32BE(bytes), readU32BE(bytes + 4)};
}

void FileHeader::encode(std::uint8_t* bytes) const {
  writeU32BE(bytes, nextFree);
  writeU32BE(bytes + 4, blockSize);
}

// A stored size of 0 is resolved here, so a new header names its real block size: 0 gives 64 and
// next free block 512 / 64 = 8, while 1024 gives block 1.
FileHeader FileHeader::empty(std::uint16_t blockSize) {
  std::uint32_t size = effectiveBlockSize(blockSize);
  return FileHeader{firstFreeBlock(size), size};
}

BlockHeader BlockHeader::decode(const std::uint8_t* bytes) {
  return BlockHeader{readU32BE(bytes), readU32BE(bytes + 4)};
}

void BlockHeader::encode(std::uint8_t* bytes) const {
  writeU32BE(bytes, type);
  writeU32BE(bytes + 4, length);
}

// Any failed check returns the untouched marker, kind none and length 0, which readers take to
// mean text.
Marker Marker::decode(const std::uint8_t* bytes, std::size_t available) {
  Marker marker;
  if (available < kMarkerSize) return marker;
  if (bytes[kMarkerTextSize] != 0 || bytes[10] != kMarkerCheck1 || bytes[11] != kMarkerCheck2) return marker;
  if (std::memcmp(bytes, kPictureText, kMarkerTextSize) == 0) {
    marker.kind = MarkerKind::picture;
  } else if (std::memcmp(bytes, kBlobText, kMarkerTextSize) == 0) {
    marker.kind = MarkerKind::blob;
  } else {
    return marker;
  }
  // Low byte first: 10 01 00 00 in hex gives 16 + 256 = 272.
  marker.length = static_cast<std::uint32_t>(bytes[12]) | (static_cast<std::uint32_t>(bytes[13]) << 8) |
                  (static_cast<std::uint32_t>(bytes[14]) << 16) | (static_cast<std::uint32_t>(bytes[15]) << 24);
  return marker;
}

void Marker::encode(std::uint8_t* bytes) const {
  // Every kind but picture gets the blob text, so a value without a marker must not be encoded
  // here.
  std::memcpy(bytes, kind == MarkerKind::picture ? kPictureText : kBlobText, kMarkerTextSize);
  bytes[8] = 0;
  bytes[9] = kMarkerFill;
  bytes[10] = kMarkerCheck1;
  bytes[11] = kMarkerCheck2;
  for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

}  // namespace qf::memo
