// Damage planted in table, memo and index files on disk through the
// formats' own codecs, for the integrity check's tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qf::test {

struct LeafKey {
  std::string key;  // key length bytes
  std::uint32_t record = 0;
};

// The first leaf of tag `tag` of the compound file at `path` (the leftmost,
// reached from the root): its position, sibling links and keys. `edit`
// changes them and the leaf is encoded again and written back.
struct PlantedLeaf {
  std::uint32_t position = 0;
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  std::vector<LeafKey> keys;
};
void editFirstLeaf(const std::string& path, const std::string& tag, std::uint8_t pad,
                   const std::function<void(PlantedLeaf&)>& edit);

// The bytes of field `field` of record `record` in the DBF file's bytes,
// located by its field descriptors.
std::string fieldText(const std::vector<std::uint8_t>& dbf, std::int32_t record, const std::string& field);
void setFieldText(std::vector<std::uint8_t>& dbf, std::int32_t record, const std::string& field,
                  const std::string& text);
// The header's record count.
void setStoredRecordCount(std::vector<std::uint8_t>& dbf, std::uint32_t count);

}  // namespace qf::test
