// The table's memo file as the table routines see it: opened with the table,
// closed with it, created with a table that has memo fields. The memo layer
// registers its routines (memo/memo_hooks.cpp); the defaults are those of a
// driver without memo files: none opens, none is made.
#pragma once

#include <cstdint>

#include "frame/prologue.h"

namespace qf::table {

struct MemoHooks {
  // Opens the memo file of a table with memo fields as the table opens; -1
  // when it cannot be opened, after a notice that says why.
  int (*openMemoFile)(MethodCall& call) = [](MethodCall&) { return -1; };
  void (*closeMemoFile)(DbfArea& area) = [](DbfArea&) {};
  // The memo file name of a table; `out` holds file::kPathCapacity bytes.
  void (*memoPathOf)(char* out, const char* tablePath) = [](char* out, const char*) { out[0] = '\0'; };
  // Creates an empty memo file at `path`; false when it could not be made.
  bool (*createMemoFile)(const char* path, std::uint16_t blockSize) = [](const char*, std::uint16_t) {
    return false;
  };
  // Empties the values of the record buffer that go on in the memo file,
  // before an append that keeps the other values (no two records share blocks).
  void (*emptySharedParts)(DbfArea& area) = [](DbfArea&) {};
};

inline constinit MemoHooks memoHooks{};

}  // namespace qf::table
