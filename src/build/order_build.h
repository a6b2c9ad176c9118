// One order built from the table: every record read in physical order, its
// FOR condition tested and its key computed over the raw record buffer, the
// keys sorted (the temporary sort file beside the index file) and the pages
// written bottom-up.
#pragma once

#include <cstdint>
#include <string>

#include "build/build_progress.h"
#include "frame/prologue.h"

namespace qf::build {

struct OrderToBuild {
  const std::uint8_t* key = nullptr;           // compiled key expression
  const std::uint8_t* forCondition = nullptr;  // null: every record
  std::uint16_t keyType = 0;
  std::uint16_t keyLength = 0;
  std::uint8_t pad = ' ';
  bool unique = false;
  // With a FOR condition: the records that may satisfy it (null: any), and
  // whether exactly those do.
  const std::uint8_t* candidates = nullptr;
  std::int32_t candidateBytes = 0;
  bool candidatesExact = false;
};

// Builds the order's pages into `file` from `nextFree` on (advanced past the
// last page written); the root in `root`. False after a report. The area's
// record buffer and number are left on the last record read.
bool buildOrderPages(MethodCall& call, FileObject* file, const std::string& folder, const OrderToBuild& wanted,
                     std::uint32_t& nextFree, std::uint32_t& root, BuildProgress& progress);

// The folder part of a path, with its separator ("" for none).
std::string folderOf(const char* path);

}  // namespace qf::build
