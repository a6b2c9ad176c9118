// Variable fields ("V"): values stored in binary. Length 3 holds a compact
// date, length 4 a 32-bit integer, and a length of 6 or more a tagged value
// whose start lies in the field and whose rest lies in the memo file (the
// layout is described in docs/variable-fields.md).
#pragma once

#include <cstdint>

#include "frame/prologue.h"

namespace qf::memo {

// Lengths with a binary layout; "V" fields of other lengths hold plain text.
inline bool hasVariableLayout(std::uint16_t length) { return length == 3 || length == 4 || length >= 6; }

// dbfGetValue and dbfPutValue of such a field; the method results.
std::uint16_t getVariableValue(MethodCall& call, const FieldEntry& field, VALUE& value);
std::uint16_t putVariableValue(MethodCall& call, const FieldEntry& field, VALUE& value);

}  // namespace qf::memo
