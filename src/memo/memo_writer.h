// Writing values into the memo file. A value is rewritten in place when the
// blocks of the value it replaces suffice, else it takes new blocks from the
// next-free word; blocks are never given back. In shared use every write
// runs under the memo lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/prologue.h"
#include "memo/memo_format.h"
#include "memo/memo_value.h"

namespace qf::memo {

// Writes a text into the field's value (stored in the OEM set when the area
// says so, enciphered for a table password) and its block number into the
// field, and marks the record hot. An empty text blanks the field. 1, or 0
// after a report.
int writeText(MethodCall& call, FieldBytes field, const char* text, std::size_t length);

// Writes a binary value: the marker (when its kind is not none) and `length`
// bytes of data, unconverted. No data blanks the field. 1, or 0 after a report.
int writeBinary(MethodCall& call, FieldBytes field, MarkerKind marker, const void* data, std::size_t length);

// Writes `length` bytes without a block header, in place of the `oldLength`
// bytes at `oldBlock` when their blocks suffice; the block written, or 0
// after a report. Variable fields keep the part that does not fit here.
std::uint32_t writeRaw(MethodCall& call, std::uint32_t oldBlock, std::size_t oldLength, const void* data,
                       std::size_t length);

// Text of a memo record on its way to the file, in a copy: converted to OEM
// when the area says so and enciphered for a table password. False when
// neither applies (`out` is then untouched and the text goes as it is).
bool textToStoredForm(MethodCall& call, const std::uint8_t* text, std::size_t length, std::uint8_t* out);

}  // namespace qf::memo
