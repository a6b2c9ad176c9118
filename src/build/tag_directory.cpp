/*
 * Turns tag names and header positions into a sorted tree of fixed-length keys and makes the file
 * header name its root. Entries are normalised, sorted and fed to an OrderBuilder, which takes its
 * pages through a callback. The root goes into the header last, so a failed tree write leaves the
 * header as it was.
 */
#include "build/tag_directory.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "build/order_layout.h"
#include "index/index_format.h"

namespace qf::build {

namespace {

// The largest value sizes the record numbers in the leaf layout; no entries give 0.
std::uint32_t largestHeader(const std::vector<DirectoryEntry>& entries) {
  std::uint32_t largest = 0;
  for (const DirectoryEntry& entry : entries) largest = std::max(largest, entry.header);
  return largest;
}

}  // namespace

// "cust" becomes "CUST" and six blanks; names alike in their first 10 characters give the same
// key.
std::string directoryKeyOf(const std::string& name) {
  std::string key = name.substr(0, std::min<std::size_t>(name.size(), kTagNameLength));
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  key.resize(kTagNameLength, ' ');
  return key;
}

bool writeEmptyDirectory(FileObject* file) {
  std::uint8_t header[index::kOrderHeaderSize];
  index::OrderHeader directory;
  directory.rootPage = kDirectoryRoot;
  directory.keyLength = kTagNameLength;
  directory.options = index::kOptionTagDirectory;
  directory.encode(std::span<std::uint8_t, index::kOrderHeaderSize>(header, index::kOrderHeaderSize));
  if (!writeIndexBytes(file, 0, header, sizeof header)) return false;
  std::uint32_t root = 0;
  return writeDirectory(file, {}, {kDirectoryRoot}, [] { return kDirectoryRoot; }, root);
}

bool writeDirectoryTree(FileObject* file, std::vector<DirectoryEntry> entries, const std::vector<std::uint32_t>& reuse,
                        const OrderBuilder::Allocate& allocate, std::uint32_t& root) {
  for (DirectoryEntry& entry : entries) entry.name = directoryKeyOf(entry.name);
  // Equal keys go by header position, so the order does not depend on the input.
  std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    return a.name != b.name ? a.name < b.name : a.header < b.header;
  });
  std::size_t reused = 0;
  // The callback counts through `reused` by reference, so each listed page is handed out once
  // before `allocate` is asked.
  OrderBuilder builder(file, kTagNameLength, ' ', index::LeafLayout::forKeys(kTagNameLength, largestHeader(entries)),
                       [&]() { return reused < reuse.size() ? reuse[reused++] : allocate(); });
  for (const DirectoryEntry& entry : entries) {
    if (!builder.add(reinterpret_cast<const std::uint8_t*>(entry.name.data()), entry.header)) return false;
  }
  return builder.finish(root);
}

bool writeDirectoryRoot(FileObject* file, std::uint32_t root) {
  std::uint8_t word[4];
  index::writeU32(word, root);
  return writeIndexBytes(file, 0, word, sizeof word);
}

bool writeDirectory(FileObject* file, std::vector<DirectoryEntry> entries, const std::vector<std::uint32_t>& reuse,
                    const OrderBuilder::Allocate& allocate, std::uint32_t& root) {
  // The && skips the header write when the tree failed.
  return writeDirectoryTree(file, std::move(entries), reuse, allocate, root) && writeDirectoryRoot(file, root);
}

}  // namespace qf::build
