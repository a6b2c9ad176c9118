/*
 * Loads a compound index file into memory and collects one tag's keys and record numbers. The same
 * helpers run twice: the order header at offset 0 leads to a directory tree whose keys are tag
 * names, and the matching entry leads to that tag's own header and tree. Page offsets pass a
 * bounds check before use, and the walks are capped by the file's page count, so links that run in
 * a circle end in false.
 */
#include "stored_tag.h"

#include <algorithm>
#include <span>

#include "index/index_format.h"
#include "support/table_builder.h"

namespace qf::bench {

namespace {

constexpr std::uint16_t kTagNameLength = 10;

// The page at `at`, or null when it does not lie whole inside the file.
const std::uint8_t* pageAt(const std::vector<std::uint8_t>& file, std::uint32_t at, std::size_t size) {
  // The offset is compared with the file size before the subtraction, which would otherwise wrap
  // around to a huge unsigned value.
  if (at == index::kNoPage || at % index::kIndexPageSize != 0 || at > file.size() || file.size() - at < size) {
    return nullptr;
  }
  return file.data() + at;
}

bool readHeader(const std::vector<std::uint8_t>& file, std::uint32_t at, index::OrderHeader& out) {
  const std::uint8_t* page = pageAt(file, at, index::kOrderHeaderSize);
  return page != nullptr &&
         index::OrderHeader::decode(std::span<const std::uint8_t, index::kOrderHeaderSize>(page, index::kOrderHeaderSize), out);
}

// Appends the entries of the leaf chain that starts at the leftmost leaf
// below `root`; false on a damaged page or a chain longer than the file.
bool readLeaves(const std::vector<std::uint8_t>& file, std::uint32_t root, std::uint16_t keyLength,
                std::uint8_t pad, StoredTag& out) {
  const std::size_t pages = file.size() / index::kIndexPageSize;
  std::uint32_t at = root;
  // Descends through the first child of each interior page; the depth cap stops child links that
  // form a circle.
  for (std::size_t depth = 0;; ++depth) {
    const std::uint8_t* page = pageAt(file, at, index::kIndexPageSize);
    if (page == nullptr || depth > pages) return false;
    if (index::PageHeader::decode(page).leaf()) break;
    index::InteriorEntry entry;
    if (!index::decodeInteriorEntry(page, keyLength, 0, entry)) return false;
    at = entry.child;
  }
  for (std::size_t visited = 0; at != index::kNoPage; ++visited) {
    const std::uint8_t* page = pageAt(file, at, index::kIndexPageSize);
    index::DecodedLeaf leaf;
    if (page == nullptr || visited > pages || !index::decodeLeaf(page, keyLength, pad, leaf)) return false;
    out.records.insert(out.records.end(), leaf.records.begin(), leaf.records.end());
    out.keys.insert(out.keys.end(), leaf.keys.begin(), leaf.keys.end());
    at = leaf.header.right;
  }
  return true;
}

}  // namespace

bool readStoredTag(const std::string& cdx, const std::string& tag, std::uint8_t pad, StoredTag& out) {
  // Emptied first, so a missing tag leaves no entries from an earlier call.
  out = StoredTag{};
  std::vector<std::uint8_t> file = test::readFileBytes(cdx);
  index::OrderHeader directory;
  if (!readHeader(file, 0, directory)) return false;
  StoredTag tags;
  if (!readLeaves(file, directory.rootPage, kTagNameLength, ' ', tags)) return false;
  std::string name(kTagNameLength, ' ');
  // Directory keys are padded with blanks: "ID" becomes ID and eight blanks, and a longer name is
  // cut to ten bytes.
  name.replace(0, std::min(tag.size(), name.size()), tag.substr(0, kTagNameLength));
  for (std::size_t i = 0; i < tags.records.size(); ++i) {
    if (name.compare(0, kTagNameLength, reinterpret_cast<const char*>(&tags.keys[i * kTagNameLength]),
                     kTagNameLength) != 0) {
      continue;
    }
    index::OrderHeader header;
    // In the directory, an entry's record number is the file offset of the tag's order header.
    if (!readHeader(file, tags.records[i], header)) return false;
    out.keyLength = header.keyLength;
    return readLeaves(file, header.rootPage, header.keyLength, pad, out);
  }
  return false;
}

}  // namespace qf::bench
