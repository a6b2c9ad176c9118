// A tag's entries as its leaves hold them, read from a compound index file
// with the index format's codecs, independently of the driver's navigation,
// so a benchmark can check what an order really holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qf::bench {

struct StoredTag {
  std::uint16_t keyLength = 0;
  std::vector<std::uint32_t> records;  // in stored order
  std::vector<std::uint8_t> keys;      // records.size() x keyLength
};

// The entries of tag `tag` of the compound index `cdx`, leftmost leaf to
// rightmost; false when the tag is missing or a page cannot be decoded.
// `pad` is the key type's pad byte (0 for numbers and dates, else a blank).
bool readStoredTag(const std::string& cdx, const std::string& tag, std::uint8_t pad, StoredTag& out);

}  // namespace qf::bench
