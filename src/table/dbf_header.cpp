/*
 * Translates between the raw little-endian bytes of a DBF header and its field descriptors and the
 * values the table code works with, and keeps the stored record count and date current.
 */
#include "table/dbf_header.h"

#include <algorithm>

#include "platform/platform.h"

namespace qf::table {

void refreshHeaderCount(std::uint8_t* page, std::size_t length, std::int64_t writtenEnd) {
  if (length < static_cast<std::size_t>(kHeaderSize)) return;
  std::int64_t header = readU16LE(page + 8);
  std::int64_t record = readU16LE(page + 10);
  if (header <= kHeaderSize || record == 0) return;
  // Division drops a record that is only partly written: with a 97-byte header and 20-byte
  // records, a written end of 150 gives 53 / 20 = 2.
  std::int64_t count = writtenEnd > header ? (writtenEnd - header) / record : 0;
  writeU32LE(page + 4, static_cast<std::uint32_t>(std::min<std::int64_t>(count, 0x7FFFFFFF)));
}

void stampHeaderDate(std::uint8_t* header) {
  platform::LocalTime now = platform::localTime();
  header[1] = static_cast<std::uint8_t>(now.year - 1900);
  header[2] = static_cast<std::uint8_t>(now.month);
  header[3] = static_cast<std::uint8_t>(now.day);
}

FieldDescriptor FieldDescriptor::decode(const std::uint8_t* bytes) {
  FieldDescriptor field{};
  std::memcpy(field.name, bytes, 11);
  field.name[10] = '\0';
  field.type = static_cast<char>(bytes[11]);
  if (field.type == 'C') {
    // A character field uses both bytes for its length, so 300 is stored as 44, 1; other types
    // keep decimals in the second byte.
    field.length = readU16LE(bytes + 16);
    field.decimals = 0;
  } else {
    field.length = bytes[16];
    field.decimals = bytes[17];
  }
  return field;
}

void FieldDescriptor::encode(std::uint8_t* bytes) const {
  std::memset(bytes, 0, kDescriptorSize);
  std::memcpy(bytes, name, strnlen(name, 10));
  bytes[11] = static_cast<std::uint8_t>(type);
  if (type == 'C') {
    writeU16LE(bytes + 16, length);
  } else {
    bytes[16] = static_cast<std::uint8_t>(length);
    bytes[17] = decimals;
  }
}

}  // namespace qf::table
