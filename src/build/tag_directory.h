// The tag directory of a compound file: an order of 10-byte blank-padded
// tag names whose record numbers are the tags' header positions. A new file
// starts with its header at 0 and one empty root leaf at 1024; adding or
// dropping a tag writes the directory's tree again from its entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "build/order_builder.h"
#include "file/file_object.h"

namespace qf::build {

inline constexpr std::uint16_t kTagNameLength = 10;
inline constexpr std::uint32_t kDirectoryRoot = 1024;
inline constexpr std::uint32_t kFirstTagHeader = 1536;

struct DirectoryEntry {
  std::string name;  // upper case, at most 10 characters
  std::uint32_t header = 0;
};

// The header of a new directory and its empty root leaf; false after reporting 2500.
bool writeEmptyDirectory(FileObject* file);

// Writes the directory's tree with `entries` (in any order; they are put in
// key order) onto the pages in `reuse` first, then pages from `allocate`; its
// root in `root`. The header at 0 still names the old root. False after a report.
bool writeDirectoryTree(FileObject* file, std::vector<DirectoryEntry> entries, const std::vector<std::uint32_t>& reuse,
                        const OrderBuilder::Allocate& allocate, std::uint32_t& root);
// Points the header at 0 to the directory's root: one write of 4 bytes, so
// that the file names either the old directory or the new one. False after
// reporting 2500.
bool writeDirectoryRoot(FileObject* file, std::uint32_t root);
// The tree, then its root into the header.
bool writeDirectory(FileObject* file, std::vector<DirectoryEntry> entries, const std::vector<std::uint32_t>& reuse,
                    const OrderBuilder::Allocate& allocate, std::uint32_t& root);

// The name as a directory key: upper case, cut or padded to 10 characters.
std::string directoryKeyOf(const std::string& name);

}  // namespace qf::build
