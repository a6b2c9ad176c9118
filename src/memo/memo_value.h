// Finding a value in the memo file from the block number a field holds, and
// what the value is: text, picture, blob, or nothing usable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/prologue.h"
#include "memo/memo_format.h"

namespace qf::memo {

// A memo field's bytes in the record buffer: the block number as text.
struct FieldBytes {
  std::uint8_t* bytes;
  std::size_t length;
};
FieldBytes fieldBytesOf(DbfArea& area, const FieldEntry& field);
// The block number the field holds; 0 for none (blank, zero or negative).
std::uint32_t blockNumberOf(FieldBytes field);
// Writes `block` into the field as right-aligned number text.
void storeBlockNumber(FieldBytes field, std::uint32_t block);
void blankField(FieldBytes field);

// A value is a picture or a blob only behind a whole marker (its text and
// check bytes); every other value is text, "@" in front or not.
enum class ValueKind { none, blob, text, picture };

struct LocatedValue {
  std::uint32_t block = 0;
  std::int64_t offset = 0;       // of the block header
  BlockHeader header;
  Marker marker;                 // none for a text

  std::int64_t dataOffset() const { return offset + static_cast<std::int64_t>(kBlockHeaderSize); }
  ValueKind kind() const;
  // The text's length, or the binary value's length after its marker.
  std::uint32_t length() const;
};

// Finds the value at `block`. False when there is none: block 0, no memo
// file, or a value marked absent (nothing reported), or a value the file
// cannot hold as its headers describe it (2103 reported).
bool locateValue(MethodCall& call, std::uint32_t block, LocatedValue& out);

// The field's value: its kind (none when there is no usable value), length
// (0 when there is none) and the picture test.
ValueKind kindOf(MethodCall& call, FieldBytes field);
std::uint32_t valueLength(MethodCall& call, FieldBytes field);
bool isPicture(MethodCall& call, FieldBytes field);

}  // namespace qf::memo
