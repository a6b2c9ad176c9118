/*
 * Reads a compound index straight from its bytes and gathers the tags it can still describe. The
 * header at position 0 gives the directory's key length and root page; a recursive walk from that
 * root collects pairs of name and header position, and each pair is then checked and decoded into
 * a tag. The walk and the tag step write to the same result object, so a problem in one branch or
 * tag costs only that part and the rest still goes on. Only an unreadable file or an unusable
 * directory header ends the work early.
 */
#include "index/tag_recovery.h"

#include <algorithm>
#include <set>

#include "file/file_object.h"

namespace qf::index {

namespace {

// The file's bytes as far as they go; pages are read on demand.
class FileBytes {
 public:
  explicit FileBytes(const char* path) : file_(file::openFile(path, kOpenShared | kOpenReadOnly | kOpenSilent)) {
    // A negative size becomes 0: read() casts the size to unsigned, where a negative one would
    // pass for a huge file.
    if (isOpenFile(file_)) size_ = std::max<std::int64_t>(file::fileSizeOf(file_), 0);
  }
  ~FileBytes() {
    if (isOpenFile(file_)) file::fileClose(file_);
  }
  // A copy would close the same file object a second time.
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  bool open() const { return isOpenFile(file_); }
  std::int64_t size() const { return size_; }
  // The `count` bytes at `position`, when the file holds them all.
  bool read(std::uint64_t position, std::uint8_t* out, std::size_t count) const {
    // Page positions come from 32-bit fields, so the 64-bit sum cannot wrap. In a file of 2560
    // bytes a 512-byte page at 2048 is read, while one at 2560, or at the unaligned 100, is
    // refused.
    if (position % kIndexPageSize != 0 || position + count > static_cast<std::uint64_t>(size_)) return false;
    return file::readAt(file_, static_cast<std::int64_t>(position), out, count) == static_cast<std::int64_t>(count);
  }

 private:
  FileObject* file_;
  std::int64_t size_ = 0;
};

std::string trimmedName(const std::uint8_t* key, std::size_t length) {
  std::string name(reinterpret_cast<const char*>(key), length);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return name;
}

// Looser than isTagName: a leading digit or underscore passes, and length is not checked.
bool isName(const std::string& name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Walks the directory's tree from its root: interior pages give their
// children in order, leaves their keys. Every page is inside the file and
// visited once, so no file can make the walk loop.
struct DirectoryWalk {
  const FileBytes& bytes;
  std::uint16_t keyLength;
  TagRecovery& out;
  std::set<std::uint32_t> visited;
  std::vector<std::pair<std::string, std::uint32_t>> entries;

  void note(const std::string& problem) {
    // Only the first problem becomes the damage text; later ones are just added to the lost lines.
    if (out.damage.empty()) out.damage = problem;
    out.lost.push_back(problem);
  }

  void walk(std::uint32_t page, int depth) {
    std::uint8_t image[kIndexPageSize];
    // The depth test bounds the recursion, since each level keeps a page image on the stack;
    // insert() reports false for a page already seen.
    if (depth >= kPositionLevelsBound || !visited.insert(page).second) {
      note("tag directory page " + std::to_string(page) + " is reached twice");
      return;
    }
    if (!bytes.read(page, image, sizeof image)) {
      note("tag directory page " + std::to_string(page) + " lies outside the file");
      return;
    }
    PageHeader header = PageHeader::decode(image);
    if (header.leaf()) {
      DecodedLeaf leaf;
      if (!decodeLeaf(image, keyLength, ' ', leaf)) {
        note("tag directory page " + std::to_string(page) + " is damaged");
        return;
      }
      for (std::size_t i = 0; i < leaf.records.size(); ++i) {
        // In the directory, a leaf key's record number is the position of that tag's header.
        entries.emplace_back(trimmedName(leaf.key(i, keyLength), keyLength), leaf.records[i]);
      }
      return;
    }
    // An entry is the key, four bytes of record number and four of child page. With a key length
    // of 10 that is 18 bytes, the child at byte 14 of its entry.
    const std::size_t entry = keyLength + 8u;
    // Checked before the loop, so a damaged count cannot lead the child reads past the image.
    if (header.keyCount == 0 || header.keyCount * entry > kInteriorSpace) {
      note("tag directory page " + std::to_string(page) + " is damaged (" + std::to_string(header.keyCount) +
           " entries)");
      return;
    }
    for (std::size_t i = 0; i < header.keyCount; ++i) {
      walk(readU32BE(image + kPageHeaderSize + i * entry + keyLength + 4), depth + 1);
    }
  }

  static constexpr int kPositionLevelsBound = 40;
};

void readTag(const FileBytes& bytes, const std::string& name, std::uint32_t position, TagRecovery& out) {
  auto lose = [&](const std::string& why) {
    // A name that fails the check is left out of the message, and the position stands for it.
    std::string line = "tag " + (isName(name) ? name : std::string("at ") + std::to_string(position)) + ": " + why;
    if (out.damage.empty()) out.damage = line;
    out.lost.push_back(line);
  };
  if (!isName(name)) return lose("its name in the tag directory is not a name");
  std::uint8_t header[kOrderHeaderSize];
  // Position 0 holds the directory's own header, so it cannot be a tag's.
  if (position == 0 || !bytes.read(position, header, sizeof header)) {
    return lose("its header at " + std::to_string(position) + " lies outside the file (" +
                std::to_string(bytes.size()) + " bytes)");
  }
  RecoveredTag tag;
  tag.name = name;
  tag.header = position;
  // The definition is looked at only once decoding succeeded; a header with exactly the
  // directory's options is not taken for a tag.
  if (!OrderHeader::decode(std::span<const std::uint8_t, kOrderHeaderSize>(header, kOrderHeaderSize), tag.definition) ||
      (tag.definition.options & kOptionCompact) == 0 || tag.definition.options == kOptionTagDirectory ||
      tag.definition.keyExpression.empty()) {
    return lose("its header at " + std::to_string(position) + " is damaged");
  }
  out.tags.push_back(std::move(tag));
}

}  // namespace

TagRecovery recoverTags(const char* path) {
  TagRecovery out;
  FileBytes bytes(path);
  if (!bytes.open()) {
    out.damage = "cannot be read";
    out.lost.push_back("the file cannot be read");
    return out;
  }
  std::uint8_t first[kOrderHeaderSize];
  if (!bytes.read(0, first, sizeof first)) {
    out.damage = bytes.size() == 0 ? std::string("the file is empty")
                                   : "the file is too short for an index (" + std::to_string(bytes.size()) + " bytes)";
    out.lost.push_back("no tag directory: " + out.damage);
    return out;
  }
  const std::uint8_t options = first[14];
  if ((options & kOptionCompact) == 0 || (options & kOptionCompound) == 0) {
    out.damage = "not a compound index (options byte " + std::to_string(options) +
                 (options & kOptionCompact ? ": a single-order IDX file?)" : ")");
    out.lost.push_back("no tag directory: " + out.damage);
    return out;
  }
  // Not fatal: the whole pages can still be read. Being first, this text stays as the damage, and
  // later problems show only among the lost lines.
  if (bytes.size() % kIndexPageSize != 0) {
    out.damage = "the file's length " + std::to_string(bytes.size()) + " is not a whole number of pages";
  }
  const std::uint16_t keyLength = readU16(first + 12);
  // Leaf decoding and the interior entry size both depend on this length, so the walk cannot start
  // without a usable one.
  if (keyLength == 0 || keyLength > kMaxKeyLength) {
    std::string line = "the tag directory's header is damaged (key length " + std::to_string(keyLength) + ")";
    if (out.damage.empty()) out.damage = line;
    out.lost.push_back(line);
    return out;
  }
  DirectoryWalk walk{bytes, keyLength, out, {}, {}};
  walk.walk(readU32(first), 0);
  for (const auto& [name, position] : walk.entries) readTag(bytes, name, position, out);
  // Stable, so entries that share a header position keep their directory order; none is dropped as
  // a duplicate.
  std::stable_sort(out.tags.begin(), out.tags.end(),
                   [](const RecoveredTag& a, const RecoveredTag& b) { return a.header < b.header; });
  return out;
}

}  // namespace qf::index
