/*
 * Compares a table file's header with the file itself and can write a corrected record count back.
 * The check reads the lengths and count first, then walks the field descriptors adding up their
 * widths, then divides what follows the header into whole records. Findings go to the caller's
 * list and do not stop the check as a failure does; false means a read failed. The shape filled on
 * the way is what the repair takes its count from, so a completed check has to come before it.
 */
#include "maintenance/table_check.h"

#include <cstring>
#include <string>

#include "file/file_object.h"
#include "frame/errors.h"
#include "frame/host_memory.h"
#include "table/dbf_header.h"
#include "table/records.h"

namespace qf::maintenance {

namespace {

constexpr std::uint16_t kLongestNumber = 20;
constexpr std::uint16_t kMemoFieldLength = 10;
constexpr std::uint16_t kBinaryMemoFieldLength = 4;  // other writers' binary block numbers
constexpr std::uint16_t kDateLength = 8;

// Holds references to the caller's file name and list, so it must not outlive the call that made
// it.
struct HeaderChecker {
  const std::string& fileName;
  std::vector<Problem>& out;

  void damage(const std::string& text) { out.push_back({ProblemKind::tableHeader, Severity::damage, fileName, "", 0, 0, text}); }
  void warning(const std::string& text) {
    out.push_back({ProblemKind::tableHeader, Severity::warning, fileName, "", 0, 0, text});
  }
};

// The widths a field of each type the driver reads may have; an empty text
// when the descriptor is sound.
std::string descriptorFault(const table::FieldDescriptor& field) {
  const std::uint16_t width = field.length;
  if (width == 0) return "has width 0";
  switch (field.type) {
    case 'C':
    case 'V':
      return "";
    case 'N':
    case 'F':
      if (width > kLongestNumber) return "is wider than " + std::to_string(kLongestNumber);
      // The point and one digit before it take two characters: width 5 allows 3 decimals, while 4
      // would need 6.
      if (field.decimals != 0 && field.decimals + 2 > width) return "has more decimals than its width allows";
      return "";
    case 'D':
      return width == kDateLength ? "" : "is a date of width " + std::to_string(width);
    case 'L':
      return width == 1 ? "" : "is a logical of width " + std::to_string(width);
    case 'M':
      return width == kMemoFieldLength || width == kBinaryMemoFieldLength ? ""
                                                                           : "is a memo of width " + std::to_string(width);
    default:
      break;
  }
  return "";
}

// strchr also matches the terminator of its string, so without the second test a type byte of 0
// would count as known.
bool knownType(char type) { return std::strchr("CVNFDLM", type) != nullptr && type != '\0'; }

// A name that fills its whole array has no terminator, hence the bounded length.
std::string fieldName(const table::FieldDescriptor& field) {
  std::string name(field.name, strnlen(field.name, sizeof field.name));
  return name.empty() ? "(no name)" : name;
}

}  // namespace

bool checkTableHeader(MethodCall& call, const std::string& fileName, TableShape& shape, std::vector<Problem>& out) {
  DbfArea& area = *call.area;
  HeaderChecker check{fileName, out};
  const std::int64_t size = file::fileSizeOf(area.tableFile);
  std::uint8_t header[table::kHeaderSize];
  if (size < table::kHeaderSize || file::readAt(area.tableFile, 0, header, sizeof header) != table::kHeaderSize) {
    reportCode(kFileRead);
    return false;
  }
  const std::uint16_t headerLength = table::readU16LE(header + 8);
  const std::uint16_t recordLength = table::readU16LE(header + 10);
  shape.storedCount = static_cast<std::int32_t>(table::readU32LE(header + 4));
  // These limits protect the rest: a record length of 0 would be a divisor below, and a header
  // longer than the file could not be read whole. The result is true because the file was read,
  // but wholeRecords has not been set.
  if (headerLength <= table::kHeaderSize || headerLength > size || recordLength == 0) {
    check.damage("header length " + std::to_string(headerLength) + " or record length " +
                 std::to_string(recordLength) + " does not fit the file");
    return true;
  }

  // The descriptors, up to the terminator.
  std::vector<std::uint8_t> bytes(headerLength);
  if (file::readAt(area.tableFile, 0, bytes.data(), bytes.size()) != headerLength) {
    reportCode(kFileRead);
    return false;
  }
  // One slot's worth goes to the fixed header, and the division drops the terminator byte. With 32
  // bytes for each, a header length of 97 gives 3 - 1 = 2 slots and a terminator at 96.
  const int slots = headerLength / table::kDescriptorSize - 1;
  int count = 0;
  while (count < slots && bytes[table::kHeaderSize + count * table::kDescriptorSize] != table::kHeaderTerminator) {
    ++count;
  }
  const std::size_t terminatorAt = table::kHeaderSize + static_cast<std::size_t>(count) * table::kDescriptorSize;
  // The bound is tested first: a header length of 96 also gives 2 slots, and position 96 would lie
  // past the buffer.
  if (terminatorAt >= headerLength || bytes[terminatorAt] != table::kHeaderTerminator) {
    check.damage("no terminator 0x0D after the field descriptors");
  }
  // Byte 0 of a record is its deletion mark. Fields of 10 and 5 bytes move the offset from 1 to 11
  // to 16, which has to equal the record length.
  std::uint32_t offset = 1;
  for (int i = 0; i < count; ++i) {
    table::FieldDescriptor field =
        table::FieldDescriptor::decode(bytes.data() + table::kHeaderSize + i * table::kDescriptorSize);
    const std::string name = fieldName(field);
    if (!knownType(field.type)) {
      check.warning("field " + name + " has type '" + std::string(1, field.type) + "', read as raw bytes");
    } else if (std::string fault = descriptorFault(field); !fault.empty()) {
      check.damage("field " + name + " " + fault);
    }
    offset += field.length;
    // Stopping here leaves the offset above the record length, so the shortfall test below does
    // not report the same record again.
    if (offset > recordLength) {
      check.damage("field " + name + " ends at " + std::to_string(offset) + ", past the record length " +
                   std::to_string(recordLength));
      break;
    }
  }
  if (offset < recordLength) {
    check.damage("the fields fill " + std::to_string(offset) + " bytes of the record length " +
                 std::to_string(recordLength));
  }

  // Whole records, then what follows them: an end-of-file byte or nothing.
  const std::int64_t body = size - headerLength;
  const std::int64_t whole = body / recordLength;
  // A header of 97, records of 16 and a file of 146 bytes leave a body of 49: 3 whole records and
  // 1 byte over.
  const std::int64_t rest = body % recordLength;
  shape.wholeRecords = static_cast<std::int32_t>(whole > 0x7FFFFFFF ? 0x7FFFFFFF : whole);
  std::uint8_t last = 0;
  if (rest == 1 && file::readAt(area.tableFile, size - 1, &last, 1) != 1) {
    reportCode(kFileRead);
    return false;
  }
  if (rest == 0) {
    // Readers count records from the length and stop at the end of the file.
    check.warning("no end-of-file byte 0x1A after the last record");
  } else if (rest > 1 || last != table::kEndOfFile) {
    check.damage(std::to_string(rest) + " bytes after the last whole record");
  }
  // A stored count above 0x7FFFFFFF turns negative in the signed field, so it is caught here and
  // printed as unsigned.
  if (shape.storedCount < 0 || shape.storedCount > shape.wholeRecords) {
    check.damage("header counts " + std::to_string(static_cast<std::uint32_t>(shape.storedCount)) +
                 " records, the file holds " + std::to_string(shape.wholeRecords));
  } else if (shape.storedCount < shape.wholeRecords) {
    check.damage("header counts " + std::to_string(shape.storedCount) + " records, the file holds " +
                 std::to_string(shape.wholeRecords) + " whole records");
  }
  return true;
}

bool repairRecordCount(MethodCall& call, const TableShape& shape) {
  DbfArea& area = *call.area;
  std::uint8_t count[4];
  table::writeU32LE(count, static_cast<std::uint32_t>(shape.wholeRecords));
  if (file::writeAt(area.tableFile, 4, count, sizeof count) != static_cast<std::int64_t>(sizeof count)) {
    reportCode(kFileWrite);
    return false;
  }
  // The count cached before the write is discarded and taken anew before the table is written
  // through.
  table::setCachedRecordCount(area, -1);
  table::recordCount(call);
  return table::writeThrough(call);
}

}  // namespace qf::maintenance
