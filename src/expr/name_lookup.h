// Finding operators, constants and functions by name in the operator table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qf::expr {

inline constexpr int kNotFound = -1;

// Word mode: the token is the text up to the first blank or the end; a row
// matches when the token begins with the row's whole name. Rows first to
// last are tried in order. Returns the row or kNotFound.
int lookupWord(const char* text, int firstRow, int lastRow);

// Exact mode: `length` characters of `name`; a row matches when they equal
// the row's name's first characters and either there are at least 4 of them
// or they are the whole name. Rows from `firstRow` to the end are tried.
int lookupExact(const char* name, std::size_t length, int firstRow);

}  // namespace qf::expr
