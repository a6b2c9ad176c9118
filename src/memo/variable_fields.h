// Variable fields ("V"): values stored in binary. Length 3 holds a compact
// date, length 4 a 32-bit integer, and a length of 6 or more a tagged value
// kept in the field when it fits and split into the memo file when it does
// not (the layout is described in docs/variable-fields.md).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/prologue.h"

namespace qf::memo {

enum class VariableKind { empty, date, integer, logical, number, text };

// A variable field's value, whatever its layout.
struct VariableValue {
  VariableKind kind = VariableKind::empty;
  std::int32_t integer = 0;      // day number (0: empty date), integer, logical 0 or 1
  double number = 0;
  std::uint8_t width = 0;        // of a number: display width and decimals
  std::uint8_t decimals = 0;
  const char* text = nullptr;    // not terminated
  std::size_t textLength = 0;
};

// Memory for a text read from the memo file, freed with the holder.
class VariableText {
 public:
  VariableText() = default;
  ~VariableText();
  VariableText(const VariableText&) = delete;
  VariableText& operator=(const VariableText&) = delete;
  std::uint8_t* allocate(std::size_t size);

 private:
  std::uint8_t* bytes_ = nullptr;
};

// The value of binary variable field `field` of the current record (a text
// held by `holder`). While an index key is evaluated a text is the field's
// part alone. False after a report (2103 for a damaged tag or block), with
// `out` the empty value.
bool readVariableValue(MethodCall& call, const FieldEntry& field, VariableValue& out, VariableText& holder);

// Before an append that keeps the current record's values: a variable
// field whose value goes on in the memo file would give two records the same
// blocks, and rewriting one would change the other, so it starts the new
// record empty (as memo fields do).
void emptySharedVariableParts(DbfArea& area);

// Where a tagged variable field of `record` keeps the rest of its value:
// `bytes` raw bytes from the start of memo block `block` (0 bytes when the
// value lies whole in the field, the field is empty or its tag is damaged).
struct VariableMemoPart {
  std::uint32_t block = 0;
  std::size_t bytes = 0;
  bool damaged = false;   // a tag no writer gives
  bool text = false;      // the part is text (ciphered with its record's key)
};
VariableMemoPart variableMemoPartOf(const FieldEntry& field, std::uint8_t* record);
// Points such a field at `block`, where a copy of its part was put (memo
// compaction); the rest of the field stays as it is.
void storeVariableMemoBlock(const FieldEntry& field, std::uint8_t* record, std::uint32_t block);

// dbfGetValue and dbfPutValue of such a field; the method results.
std::uint16_t getVariableValue(MethodCall& call, const FieldEntry& field, VALUE& value);
std::uint16_t putVariableValue(MethodCall& call, const FieldEntry& field, VALUE& value);

}  // namespace qf::memo
