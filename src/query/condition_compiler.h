// Compiling the logical conditions of the query layer (filter, locate
// condition, query, scope expression) for an area. The compiler makes a trial
// run of what it compiled; it runs over a blank record, so that no record's
// values (a division by a zero field, say) can make a sound text fail.
#pragma once

#include <cstdint>

#include "frame/prologue.h"

namespace qf::query {

// The compiled block of `text` for the call's area, compiled over a blank
// record (the record buffer is restored afterwards); null when it does not
// compile (the compiler's report stands) or is not logical. Reports nothing
// of its own.
std::uint8_t* compileOnBlankRecord(MethodCall& call, const char* text);

// The same for a condition a user gave: a text that does not compile
// reports 6800 with `argument` after the compiler's own report, a value that
// is not logical reports 7800.
std::uint8_t* compileUserCondition(MethodCall& call, const char* text, const char* argument);

}  // namespace qf::query
