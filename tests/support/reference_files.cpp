/*
 * Finds the folder of reference tables and copies one table's files to where a test may change
 * them.
 */
#include "support/reference_files.h"

namespace qf::test {

std::filesystem::path referenceFiles() {
  const std::filesystem::path source(QORFOX_SOURCE_DIR);
  std::filesystem::path beside = source / ".." / "shared" / "fixtures";
  std::error_code ignored;
  // One known file stands for the whole folder; with the error code, a failed check falls through
  // to the repository's copies instead of throwing.
  if (std::filesystem::exists(beside / "staff.cdx", ignored)) return beside;
  return source / "tests" / "reference_files";
}

bool copyReferenceTable(const std::string& table, const std::filesystem::path& folder) {
  // Checked first, so a false answer leaves no new folder behind.
  if (!std::filesystem::exists(referenceFiles() / (table + ".cdx"))) return false;
  std::filesystem::create_directories(folder);
  for (const char* extension : {".dbf", ".fpt", ".cdx"}) {
    std::filesystem::path source = referenceFiles() / (table + extension);
    if (!std::filesystem::exists(source)) continue;
    std::filesystem::path copy = folder / (table + extension);
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
    // The copy can inherit read-only permissions from its source.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  }
  return true;
}

}  // namespace qf::test
