// The DBF file header and field descriptors, decoded and encoded in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/records.h"

namespace qf::table {

inline constexpr std::uint8_t kVersionPlain = 0x03;
inline constexpr std::uint8_t kVersionMemo = 0xF5;
inline constexpr std::uint8_t kVersionPlainEncrypted = 0x06;
inline constexpr std::uint8_t kVersionMemoEncrypted = 0xF6;
inline constexpr int kHeaderSize = 32;
inline constexpr int kDescriptorSize = 32;
inline constexpr std::uint8_t kHeaderTerminator = 0x0D;
inline constexpr std::uint8_t kEndOfFile = 0x1A;
inline constexpr int kMaxRecordLength = 32733;
// Header byte whose bit 0 says the table has a structural index.
inline constexpr int kStructuralIndexFlagByte = 28;
// What a variable field of 6 bytes or more ends in: a memo block number and a tag.
inline constexpr std::uint16_t kVariableFieldTail = 6;
// Variable fields of these lengths hold binary values; other lengths hold text.
inline bool isBinaryVariableField(const FieldEntry& field) {
  return field.type == 'V' && (field.length == 3 || field.length == 4 || field.length >= kVariableFieldTail);
}

inline std::uint16_t readU16LE(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t readU32LE(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void writeU16LE(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void writeU32LE(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Header fields of the area's in-memory copy.
inline std::int16_t headerLength(const DbfArea& area) { return static_cast<std::int16_t>(readU16LE(area.header + 8)); }
inline std::int32_t cachedRecordCount(const DbfArea& area) {
  return static_cast<std::int32_t>(readU32LE(area.header + 4));
}
inline void setCachedRecordCount(DbfArea& area, std::int32_t count) {
  writeU32LE(area.header + 4, static_cast<std::uint32_t>(count));
}
// The filter a cached table file's first page goes through on its way to
// disk: the record count becomes the number of whole records below
// `writtenEnd`, so a header never claims records that are not on disk and,
// once everything is written, counts every record that is.
void refreshHeaderCount(std::uint8_t* page, std::size_t length, std::int64_t writtenEnd);
// Today's date into header bytes 1 to 3.
void stampHeaderDate(std::uint8_t* header);

// One field descriptor.
struct FieldDescriptor {
  char name[11];
  char type;
  std::uint16_t length;
  std::uint8_t decimals;

  static FieldDescriptor decode(const std::uint8_t* bytes);
  void encode(std::uint8_t* bytes) const;   // 32 bytes, unused ones zero
};

}  // namespace qf::table
