// Reading values out of the memo file: texts for the host, raw bytes of a
// block run, and the data of binary values into movable memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/prologue.h"
#include "memo/memo_value.h"
#include "platform/platform.h"

namespace qf::memo {

// The field's text as a host-owned copy (host slot 6), or null. Soft line
// breaks become blanks, OEM text becomes Windows text, and a width of 10 or
// more re-wraps the lines at that width. `length` receives the text's bytes
// without the terminator: a text may hold 00 bytes.
char* readText(MethodCall& call, FieldBytes field, std::uint16_t width, std::uint32_t& length);

// Reads up to `count` bytes from the start of `block`, after its block header
// unless `raw`; the bytes read. 0 for a count of 0, a start beyond the file,
// or on the phantom record (`out` then holds an empty text).
std::int64_t readRaw(MethodCall& call, std::uint32_t block, void* out, std::size_t count, bool raw);

// The field's data into movable memory: a binary value after its marker, or a
// text as stored. Null when there is none (or no memory: 4100 reported);
// `length` receives the bytes and `kind` what they are.
platform::GlobalHandle readValueData(MethodCall& call, FieldBytes field, std::uint32_t& length, ValueKind& kind);

// Text of a memo record on its way from the file: deciphered when the record
// is encrypted, converted from OEM when the area says so.
void textFromStoredForm(MethodCall& call, std::uint8_t* text, std::size_t length);

}  // namespace qf::memo
