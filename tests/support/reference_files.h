// Where the reference files are: the folder kept beside the repository
// (../shared/fixtures) when it is there, else the copies in
// tests/reference_files.
#pragma once

#include <filesystem>
#include <string>

namespace qf::test {

std::filesystem::path referenceFiles();

// Copies table `table`'s files (.dbf, and .fpt and .cdx where there are)
// into `folder`, writable; false when the table has no index there.
bool copyReferenceTable(const std::string& table, const std::filesystem::path& folder);

}  // namespace qf::test
