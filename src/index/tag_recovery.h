// What can still be read of a compound index file that does not open: the
// tag directory and each tag's header, read straight from the file with
// every position and length checked against it, without the order list and
// without a report. The open says what is wrong with the file from here;
// a repair makes the tags found here again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/index_format.h"

namespace qf::index {

struct RecoveredTag {
  std::string name;           // as the directory holds it, without its blanks
  std::uint32_t header = 0;   // the header's position in the file
  OrderHeader definition;     // key, FOR text, options, descending
};

struct TagRecovery {
  std::vector<RecoveredTag> tags;  // in the order their headers lie in the file
  std::vector<std::string> lost;   // a line for each tag, or part of the directory, that could not be read
  // The first thing found wrong, naming the tag and page where known ("tag
  // QTY: header at 3072 lies past the end of the file (2560 bytes)"); empty
  // when nothing was.
  std::string damage;
};

// Reads what it can of the compound index file at `path`.
TagRecovery recoverTags(const char* path);

}  // namespace qf::index
