#include "maintenance/transfer_fields.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "memo/memo_reader.h"
#include "memo/memo_value.h"
#include "memo/memo_writer.h"
#include "memo/variable_fields.h"
#include "platform/platform.h"
#include "table/records.h"
#include "values/value_conversions.h"

namespace qf::maintenance {

namespace {

// Movable memory locked for the scope that reads it.
class LockedMemory {
 public:
  explicit LockedMemory(platform::GlobalHandle handle)
      : handle_(handle), bytes_(handle != nullptr ? static_cast<std::uint8_t*>(platform::globalLock(handle)) : nullptr) {}
  ~LockedMemory() {
    if (bytes_ != nullptr) platform::globalUnlock(handle_);
    platform::globalFree(handle_);
  }
  LockedMemory(const LockedMemory&) = delete;
  LockedMemory& operator=(const LockedMemory&) = delete;
  std::uint8_t* bytes() const { return bytes_; }

 private:
  platform::GlobalHandle handle_;
  std::uint8_t* bytes_;
};

// The source field's memo value written anew into the destination field,
// which is blank on entry.
bool copyMemoValue(MethodCall& source, const FieldEntry& from, MethodCall& destination, const FieldEntry& to) {
  memo::FieldBytes sourceField = memo::fieldBytesOf(*source.area, from);
  memo::FieldBytes destinationField = memo::fieldBytesOf(*destination.area, to);
  if (memo::blockNumberOf(sourceField) == 0) return true;
  ReportScope reading;
  std::uint32_t length = 0;
  memo::ValueKind kind = memo::ValueKind::none;
  LockedMemory data(memo::readValueData(source, sourceField, length, kind));
  if (kind == memo::ValueKind::none || data.bytes() == nullptr) return !reading.failedHere();
  switch (kind) {
    case memo::ValueKind::blob:
      return memo::writeBinary(destination, destinationField, memo::MarkerKind::blob, data.bytes(), length) != 0;
    case memo::ValueKind::picture:
      return memo::writeBinary(destination, destinationField, memo::MarkerKind::picture, data.bytes(), length) != 0;
    default:
      memo::textFromStoredForm(source, data.bytes(), length);
      return memo::writeText(destination, destinationField, reinterpret_cast<const char*>(data.bytes()), length) != 0;
  }
}

// One pair, by the source field's type; false after a report.
bool copyField(MethodCall& source, const FieldEntry& from, MethodCall& destination, const FieldEntry& to,
               bool& copied) {
  const std::uint8_t* in = source.area->recordBuffer + from.offset;
  std::uint8_t* out = destination.area->recordBuffer + to.offset;
  // A memo field's bytes are a block number of its own file: they pair only
  // with another memo field.
  if ((from.type == 'M') != (to.type == 'M')) return true;
  switch (from.type) {
    case 'C':
    case 'D':
    case 'L':
      std::memcpy(out, in, std::min<std::size_t>(from.length, to.length));
      break;
    case 'N': {
      // A blank number stays blank rather than becoming 0.
      if (values::isBlankText(reinterpret_cast<const char*>(in), from.length)) break;
      char text[values::kMaxNumberWidth + 1];
      int width = std::min<int>(to.length, values::kMaxNumberWidth);
      values::numberToText(values::textToDouble(reinterpret_cast<const char*>(in), from.length), width,
                           to.decimals, text);
      std::memcpy(out + (to.length - width), text, static_cast<std::size_t>(width));
      break;
    }
    case 'M':
      if (!copyMemoValue(source, from, destination, to)) return false;
      break;
    default:
      return true;  // no portable form to copy
  }
  copied = true;
  return true;
}

const FieldEntry* fieldNumbered(const DbfArea& area, std::uint16_t number) {
  return number >= 1 && number <= area.fieldCount ? &area.fieldTable[number - 1] : nullptr;
}

}  // namespace

bool copyWholeRecord(MethodCall& source, MethodCall& destination) {
  DbfArea& from = *source.area;
  DbfArea& to = *destination.area;
  bool sameLength = from.recordLength == to.recordLength;
  std::vector<std::uint8_t> resized;
  if (!sameLength) {
    // Never read past the source's record, whatever the host says of the layouts.
    resized.assign(to.recordLength, ' ');
    std::memcpy(resized.data(), from.recordBuffer, std::min<std::size_t>(from.recordLength, to.recordLength));
  }
  if (dbfPutRec(destination.wa, sameLength ? from.recordBuffer : resized.data()) == 0) return false;
  // The record's memo block numbers name blocks of the source's memo file.
  // Long variable values whose rest lies there start empty, as after an
  // append that keeps values; memo values are copied.
  memo::emptySharedVariableParts(to);
  for (std::size_t i = 0; i < std::min<std::size_t>(from.fieldCount, to.fieldCount); ++i) {
    const FieldEntry& field = to.fieldTable[i];
    if (field.type != 'M' || from.fieldTable[i].type != 'M') continue;
    memo::blankField(memo::fieldBytesOf(to, field));
    if (!copyMemoValue(source, from.fieldTable[i], destination, field)) return false;
  }
  return true;
}

bool copyFieldPairs(MethodCall& source, MethodCall& destination, const TransferFieldPair* pairs, int count) {
  bool copied = false;
  for (int i = 0; i < count; ++i) {
    const FieldEntry* from = fieldNumbered(*source.area, pairs[i].source);
    const FieldEntry* to = fieldNumbered(*destination.area, pairs[i].destination);
    if (from == nullptr || to == nullptr) continue;
    if (!copyField(source, *from, destination, *to, copied)) return false;
  }
  if (copied) table::markHot(destination);
  return true;
}

}  // namespace qf::maintenance
