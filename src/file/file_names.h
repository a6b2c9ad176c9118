// File-name routines of the file layer.
#pragma once

#include <cstddef>

namespace qf::file {

inline constexpr std::size_t kPathCapacity = 256;   // 255 characters and a terminator

// `name` with `extension` appended unless its last component already has a
// dot: at most 255 characters, trailing blanks and NULs dropped, upper case
// as file names are folded (platform::upperFileName), a trailing "." dropped. `result` holds kPathCapacity bytes.
void defaultExtension(char* result, const char* name, const char* extension);
// `path` with its extension replaced by `extension` (or `extension` added),
// for the files that go with a table (memo file, structural index): the new
// extension takes the case of the old one, so T.DBF goes with T.FPT and
// t.dbf with t.fpt. `result` holds kPathCapacity bytes.
void siblingPath(char* result, const char* path, const char* extension);
// The name part of a path: without keepDirectory everything up to the last
// "/", ":" or "\" goes and the name is cut to 8 characters unless a "." ends
// it earlier; without keepExtension the text from the last "." goes.
// Trailing blanks are removed and the result is upper case.
void namePart(char* result, const char* name, bool keepDirectory, bool keepExtension);
// Equal lengths, and equal after "\" becomes a blank and both are upper case
// as file names are folded.
bool samePath(const char* a, const char* b);
// Letter, digit or "_"; a path character is also ".", ":" or "\".
bool isNameCharacter(unsigned char c);
bool isPathCharacter(unsigned char c);

}  // namespace qf::file
