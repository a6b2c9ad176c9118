// The `CompiledExpression` block: 16-bit little-endian words and bytes.
//   header: u16 6, u16 L, L bytes of source text with its NUL, u16 area
//   body:   items in postfix order
//   end:    u16 0xFFFF
// Items: field operand (u16 kind 0-5, u16 field number, u16 area number),
// character literal (u16 6, u16 length, the bytes), numeric literal (u16 7,
// 8-byte double), operator or function (u16 row). The reader never reads
// beyond the limit it is given, so a damaged block fails instead of running
// off its end. The block carries no length of its own: its size is where
// its end item lies (programSize), and it is allocated with kProgramSpare
// bytes beyond that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qf::expr {

inline constexpr std::uint16_t kEndOfProgram = 0xFFFF;
// Output area of the compiler: source text and items together fit in it,
// so no block the compiler made is longer. It caps a walk through a block
// whose allocation is unknown; it is never the number of bytes to copy or
// list from a block (that is programSize).
inline constexpr std::size_t kProgramCapacity = 3968;
// Bytes allocated beyond a block's used length.
inline constexpr std::size_t kProgramSpare = 64;

// Operand kinds, which are also the first rows of the operator table.
enum OperandKind : std::uint16_t {
  kFieldCharacter = 0,
  kFieldLogical = 1,
  kFieldDayNumber = 2,
  kFieldDateText = 3,
  kFieldNumber = 4,
  kFieldNumericText = 5,
  kCharacterLiteral = 6,
  kNumericLiteral = 7,
};

inline std::uint16_t readWord(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline void writeWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

struct ProgramItem {
  enum class Form { field, characterLiteral, numericLiteral, row, end, damaged };
  Form form = Form::damaged;
  std::uint16_t code = 0;          // the first word: kind or row
  std::uint16_t fieldNumber = 0;
  std::uint16_t areaNumber = 0;
  const std::uint8_t* literal = nullptr;  // character bytes, or the double's bytes
  std::uint16_t literalLength = 0;
  std::size_t size = 0;            // bytes the item occupies
};

// Decodes the item at `at` with `limit` readable bytes; rows above
// `lastRow` are damaged.
inline ProgramItem decodeItem(const std::uint8_t* at, std::size_t limit, std::uint16_t lastRow) {
  ProgramItem item;
  if (limit < 2) return item;
  item.code = readWord(at);
  if (item.code == kEndOfProgram) {
    item.form = ProgramItem::Form::end;
    item.size = 2;
  } else if (item.code <= kFieldNumericText) {
    if (limit < 6) return item;
    item.form = ProgramItem::Form::field;
    item.fieldNumber = readWord(at + 2);
    item.areaNumber = readWord(at + 4);
    item.size = 6;
  } else if (item.code == kCharacterLiteral) {
    if (limit < 4) return item;
    item.literalLength = readWord(at + 2);
    if (limit - 4 < item.literalLength) return item;
    item.form = ProgramItem::Form::characterLiteral;
    item.literal = at + 4;
    item.size = 4u + item.literalLength;
  } else if (item.code == kNumericLiteral) {
    if (limit < 10) return item;
    item.form = ProgramItem::Form::numericLiteral;
    item.literal = at + 2;
    item.literalLength = 8;
    item.size = 10;
  } else if (item.code <= lastRow) {
    item.form = ProgramItem::Form::row;
    item.size = 2;
  }
  return item;
}

inline double literalNumber(const ProgramItem& item) {
  double value = 0.0;
  std::memcpy(&value, item.literal, sizeof value);
  return value;
}

struct ProgramHeader {
  const char* sourceText = nullptr;   // NUL-terminated inside the block
  std::uint16_t sourceSize = 0;       // with the NUL
  std::uint16_t areaNumber = 0;
  std::size_t bodyOffset = 0;
};

// False when the block does not start with a well-formed header.
inline bool decodeHeader(const std::uint8_t* block, std::size_t limit, ProgramHeader& header) {
  if (block == nullptr || limit < 6 || readWord(block) != kCharacterLiteral) return false;
  std::uint16_t size = readWord(block + 2);
  if (size == 0 || limit - 6 < size || block[4 + size - 1] != '\0') return false;
  header.sourceText = reinterpret_cast<const char*>(block + 4);
  header.sourceSize = size;
  header.areaNumber = readWord(block + 4 + size);
  header.bodyOffset = 6u + size;
  return true;
}

// The block's size: its header and items through the end item, walked
// within `limit` readable bytes (the block's allocation when it is known).
// 0 when the header or an item is damaged or no end item lies within the
// limit; rows are not checked against the operator table here.
inline std::size_t programSize(const std::uint8_t* block, std::size_t limit) {
  ProgramHeader header;
  if (!decodeHeader(block, limit, header)) return 0;
  for (std::size_t at = header.bodyOffset; at < limit;) {
    ProgramItem item = decodeItem(block + at, limit - at, kEndOfProgram - 1);
    if (item.form == ProgramItem::Form::damaged) return 0;
    at += item.size;
    if (item.form == ProgramItem::Form::end) return at;
  }
  return 0;
}

}  // namespace qf::expr
