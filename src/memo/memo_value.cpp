/*
 * Follows a memo field from its number text in the record buffer to a checked value in the memo
 * file. locateValue does the work: it reads block header and possible marker in one go and accepts
 * them only if the lengths fit the file and each other. The kind, length and picture queries all
 * build on it and keep nothing between calls, so each one reads the file again.
 */
#include "memo/memo_value.h"

#include <algorithm>
#include <cstring>

#include "frame/errors.h"
#include "memo/memo_file.h"
#include "file/file_object.h"
#include "values/value_conversions.h"

namespace qf::memo {

// Points into the record buffer without copying, so storing or blanking through it changes the
// current record.
FieldBytes fieldBytesOf(DbfArea& area, const FieldEntry& field) {
  return FieldBytes{area.recordBuffer + field.offset, field.length};
}

std::uint32_t blockNumberOf(FieldBytes field) {
  std::int32_t number = values::textToInt32(reinterpret_cast<const char*>(field.bytes), field.length);
  return number > 0 ? static_cast<std::uint32_t>(number) : 0;
}

void storeBlockNumber(FieldBytes field, std::uint32_t block) {
  values::integerToText(static_cast<std::int32_t>(block), reinterpret_cast<char*>(field.bytes),
                       static_cast<int>(field.length));
}

void blankField(FieldBytes field) { std::memset(field.bytes, ' ', field.length); }

// Depends on the marker alone and never gives none; that answer comes from kindOf when no value
// was located.
ValueKind LocatedValue::kind() const {
  if (marker.kind == MarkerKind::picture) return ValueKind::picture;
  // Only a whole marker makes a binary value: "@hello" is a text.
  if (marker.kind == MarkerKind::blob) return ValueKind::blob;
  return ValueKind::text;
}

std::uint32_t LocatedValue::length() const {
  switch (kind()) {
    case ValueKind::text:
      return header.length;
    case ValueKind::picture:
    case ValueKind::blob:
      return marker.length;
    case ValueKind::none:
      break;
  }
  return 0;
}

// `out` is written only on success; after false it still holds what the caller put there.
bool locateValue(MethodCall& call, std::uint32_t block, LocatedValue& out) {
  if (block == 0) return false;
  FileObject* file = memoFileOf(call);
  if (file == nullptr) return false;
  std::int64_t size = file::fileSizeOf(file);
  // Widened to 64 bits before multiplying, since a block number times the block size can exceed 32
  // bits.
  std::int64_t offset = static_cast<std::int64_t>(block) * blockSizeOf(*call.area);
  // The block header and the marker are read together; what lies beyond the
  // end of the file is never asked for.
  std::uint8_t head[kBlockHeaderSize + kMarkerSize];
  // In a file of 1300 bytes, block 20 of 64 bytes starts at 1280, so 20 bytes are read: the header
  // and 12 of data. A block past the end gives a negative count and ends in the report below.
  std::int64_t available = std::min<std::int64_t>(static_cast<std::int64_t>(sizeof head), size - offset);
  std::int64_t got = available >= static_cast<std::int64_t>(kBlockHeaderSize)
                         ? file::readAt(file, offset, head, static_cast<std::size_t>(available))
                         : -1;
  if (got < static_cast<std::int64_t>(kBlockHeaderSize)) {
    reportError(kMemoRead, nullptr);
    return false;
  }
  LocatedValue value;
  value.block = block;
  value.offset = offset;
  value.header = BlockHeader::decode(head);
  // Tested before the lengths, so an absent value returns quietly whatever its length word says.
  if (value.header.absent()) return false;
  if (value.dataOffset() + value.header.length > size) {
    reportError(kMemoRead, nullptr);
    return false;
  }
  // Limited to the value's own length, so bytes lying after a short value are never taken for its
  // marker.
  std::size_t data = std::min<std::size_t>(static_cast<std::size_t>(got) - kBlockHeaderSize, value.header.length);
  value.marker = Marker::decode(head + kBlockHeaderSize, data);
  // The subtraction cannot wrap: a marker is found only with 16 bytes of data, so the header
  // length is at least 16. A header length of 116 allows a marker length of up to 100.
  if (value.marker.kind != MarkerKind::none && value.marker.length > value.header.length - kMarkerSize) {
    reportError(kMemoRead, nullptr);
    return false;
  }
  out = value;
  return true;
}

namespace {

bool locateField(MethodCall& call, FieldBytes field, LocatedValue& out) {
  return locateValue(call, blockNumberOf(field), out);
}

}  // namespace

ValueKind kindOf(MethodCall& call, FieldBytes field) {
  LocatedValue value;
  return locateField(call, field, value) ? value.kind() : ValueKind::none;
}

// An empty text gives 0 as well; kindOf tells it from a missing value.
std::uint32_t valueLength(MethodCall& call, FieldBytes field) {
  LocatedValue value;
  return locateField(call, field, value) ? value.length() : 0;
}

bool isPicture(MethodCall& call, FieldBytes field) { return kindOf(call, field) == ValueKind::picture; }

}  // namespace qf::memo
