// The names of index files ("bags"): which file a name given by the host
// means, and whether it is the table's structural index.
#pragma once

#include <string>

#include "file/file_names.h"
#include "frame/records.h"

namespace qf::index {

struct BagName {
  char path[file::kPathCapacity] = {};
  bool saysCdx = false;     // the name's extension is CDX
  bool saysIdx = false;     // the name's extension is IDX
  bool structural = false;  // the table's own base name (or no name at all)
};

// Resolves `name` for the table of `area`: no name (null or empty) is the
// table's path with `.CDX`; a name without an extension gets
// `defaultExtension` (when opening, an existing `.IDX` is taken when there
// is no such `.CDX`); a name without a directory lies in the table's.
// False when the name does not fit a path.
bool resolveBagName(const DbfArea& area, const char* name, BagName& out, const char* defaultExtension = ".CDX",
                    bool opening = true);

// The upper-case base name of a path (no directory, no extension).
std::string baseNameOf(const char* path);

}  // namespace qf::index
