// What a compiled expression reads, found by walking its items before it
// runs: whether it needs the table of the area it runs in, and how many
// decimals its numbers carry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/shell.h"

namespace qf::shell {

struct ProgramFacts {
  // A field of the area the program was compiled in, or a function that asks
  // about that area's table (RECNO(), RECCOUNT(), ALIAS(), EOF(), ...).
  bool readsItsTable = false;
  // A variable field, whose value's type the program was compiled for: the
  // next record's may be another.
  bool readsVariableField = false;
  // The most decimals of any numeric field or numeric literal in it.
  int decimals = 0;
};

// Decimals a numeric literal carries: those of the shortest text that reads
// back as it (4100.5 has one, 12 none).
int literalDecimals(double value);

// `size` bounds the bytes read (the block's allocation).
ProgramFacts programFacts(Shell& shell, const std::uint8_t* block, std::size_t size);

}  // namespace qf::shell
