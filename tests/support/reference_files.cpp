/*
 * Decides between the two folders by looking for one file, staff.cdx; a lookup error counts as
 * absent.
 */
#include "support/reference_files.h"

namespace qf::test {

std::filesystem::path referenceFiles() {
  const std::filesystem::path source(QORFOX_SOURCE_DIR);
  std::filesystem::path beside = source / ".." / "shared" / "fixtures";
  std::error_code ignored;
  if (std::filesystem::exists(beside / "staff.cdx", ignored)) return beside;
  return source / "tests" / "reference_files";
}

}  // namespace qf::test
