// Where the reference files are: the folder kept beside the repository
// (../shared/fixtures) when it is there, else the copies in
// tests/reference_files.
#pragma once

#include <filesystem>

namespace qf::test {

std::filesystem::path referenceFiles();

}  // namespace qf::test
