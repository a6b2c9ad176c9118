/*
 * Walks the trees of an index file breadth first and collects what is wrong as a list of problems.
 * Each interior level yields the pages of the next one together with the entry that names them,
 * which gives the expected siblings and last key of every page. One map of used pages serves all
 * trees of a file, so headers are reserved before their tree is walked. In a compound file the tag
 * directory is walked first, and its keys then lead to the header of each tag.
 */
#include "index/index_checker.h"

#include <cstring>
#include <utility>

#include "index/index_format.h"

namespace qf::index {

namespace {

// An empty key means that there is no entry; compareEntry may be given only one that holds a full
// key.
struct LastEntry {
  std::vector<std::uint8_t> key;
  std::uint32_t record = 0;
};

// Orders by unsigned key bytes, then by record number: equal keys with records 5 and 9 compare as
// -1.
int compareEntry(const std::uint8_t* key, std::uint32_t record, const LastEntry& other, std::uint16_t keyLength) {
  int c = std::memcmp(key, other.key.data(), keyLength);
  if (c != 0) return c;
  return record < other.record ? -1 : record > other.record ? 1 : 0;
}

// Reads the 1024-byte header at `position` through the page source.
bool readHeader(const PageSource& source, std::uint32_t position, std::uint32_t fileLength, OrderHeader& out) {
  // The sum is taken in 64 bits, since a position of 0xFFFFFE00 plus 1024 would wrap to 512 in 32
  // bits and pass.
  if (position % kIndexPageSize != 0 || static_cast<std::uint64_t>(position) + kOrderHeaderSize > fileLength) {
    return false;
  }
  std::uint8_t bytes[kOrderHeaderSize];
  if (!source(position, bytes) || !source(position + kIndexPageSize, bytes + kIndexPageSize)) return false;
  return OrderHeader::decode(std::span<const std::uint8_t, kOrderHeaderSize>(bytes, kOrderHeaderSize), out);
}

}  // namespace

// A page of 0 is left out of the line, as it stands for the tree or file as a whole.
std::string IndexProblem::line() const {
  std::string text = tree + ": ";
  if (page != 0) text += "page " + std::to_string(page) + ": ";
  return text + this->text;
}

IndexChecker::IndexChecker(PageSource source, std::uint32_t fileLength)
    : source_(std::move(source)), fileLength_(fileLength), used_(fileLength / kIndexPageSize, false) {}

// A later claim on one of these pages fails, which is how a tree that runs into its own header is
// found. Pages past the end of the file are skipped.
void IndexChecker::reserveHeader(std::uint32_t position) {
  for (std::uint32_t p = position; p < position + kOrderHeaderSize; p += kIndexPageSize) {
    if (p / kIndexPageSize < used_.size()) used_[p / kIndexPageSize] = true;
  }
}

// The mark outlives the tree being checked, so a page shared by two tags is refused the second
// time. This also stops a walk round a cycle of child links.
bool IndexChecker::claim(std::uint32_t position) {
  if (position % kIndexPageSize != 0 || position / kIndexPageSize >= used_.size()) return false;
  if (used_[position / kIndexPageSize]) return false;
  used_[position / kIndexPageSize] = true;
  return true;
}

void IndexChecker::problem(const TreeToCheck& tree, std::uint32_t page, const std::string& text,
                           std::uint32_t record) {
  problems_.push_back({tree.name, page, record, text});
}

std::uint64_t IndexChecker::checkTree(const TreeToCheck& tree) {
  // Cleared before the first return, so that a tree that fails early does not show the keys of the
  // one before it. The whole flag is set only when the walk gets to its end.
  entries_.clear();
  whole_ = false;
  if (tree.keyLength == 0 || tree.keyLength > kMaxKeyLength) {
    problems_.push_back({tree.name, 0, 0, "key length " + std::to_string(tree.keyLength)});
    return 0;
  }
  const std::uint16_t k = tree.keyLength;
  struct Expected {
    std::uint32_t page;
    LastEntry parentEntry;  // empty key for the root
  };
  std::vector<Expected> level{{tree.root, {}}};
  std::uint64_t keys = 0;
  LastEntry previous;  // the last key of the leaf level so far
  bool anyKey = false;
  std::uint8_t page[kIndexPageSize];
  for (int depth = 0; !level.empty(); ++depth) {
    // Interior pages with a single key each could otherwise form a chain as long as the file has
    // pages.
    if (depth >= 40) {
      problem(tree, level.front().page, "deeper than 40 levels");
      return keys;
    }
    std::vector<Expected> below;
    bool leafLevel = false;
    for (std::size_t i = 0; i < level.size(); ++i) {
      const std::uint32_t position = level[i].page;
      // A page that cannot be claimed, read or decoded ends the walk, because nothing below it can
      // be relied on. The count returned is then that of the leaves passed so far.
      if (!claim(position)) {
        problem(tree, position, "outside the file, not on a page boundary, or reached twice");
        return keys;
      }
      if (!source_(position, page)) {
        problem(tree, position, "cannot be read");
        return keys;
      }
      PageHeader header = PageHeader::decode(page);
      // The first page of a level decides whether it is the leaf level, and the others are held to
      // that.
      if (i == 0) leafLevel = header.leaf();
      if (header.leaf() != leafLevel) problem(tree, position, "leaves on more than one level");
      if (header.root() != (depth == 0)) problem(tree, position, "root attribute misplaced");
      // Siblings come from the order of the parents' entries: for a level of pages 512, 1024 and
      // 1536, the middle one must name 512 and 1536.
      std::uint32_t left = i == 0 ? kNoPage : level[i - 1].page;
      std::uint32_t right = i + 1 == level.size() ? kNoPage : level[i + 1].page;
      if (header.left != left) problem(tree, position, "left sibling " + std::to_string(header.left));
      if (header.right != right) problem(tree, position, "right sibling " + std::to_string(header.right));
      LastEntry last;
      if (header.leaf()) {
        DecodedLeaf leaf;
        if (!decodeLeaf(page, k, tree.pad, leaf)) {
          problem(tree, position, "leaf does not decode (entries, stored bytes or free space)");
          return keys;
        }
        for (std::size_t j = 0; j < leaf.records.size(); ++j) {
          const std::uint8_t* key = leaf.key(j, k);
          std::uint32_t record = leaf.records[j];
          if (record == 0 || record > tree.recordLimit) {
            problem(tree, position, "record number " + std::to_string(record), record);
          }
          // The previous entry carries over from page to page, so the first key of a leaf is
          // compared with the last key of its left neighbour. An equal key with the same record
          // number is also out of order.
          if (anyKey && compareEntry(key, record, previous, k) <= 0) {
            problem(tree, position, "key of record " + std::to_string(record) + " out of order", record);
          }
          previous.key.assign(key, key + k);
          previous.record = record;
          anyKey = true;
          entries_.push_back({std::string(reinterpret_cast<const char*>(key), k), record, position});
        }
        keys += leaf.records.size();
        if (leaf.records.empty() && level.size() > 1) problem(tree, position, "empty leaf in a tree of many");
        // An empty leaf leaves this without a key, which the comparison with the parent's entry
        // reports as a mismatch.
        if (!leaf.records.empty()) last = previous;
      } else {
        // The upper bound keeps every entry read below inside the page. With a key length of 10 an
        // entry takes 18 bytes, and 500 / 18 allows 27 of them.
        if (header.keyCount == 0 || header.keyCount > interiorCapacity(k)) {
          problem(tree, position, "interior key count " + std::to_string(header.keyCount));
          return keys;
        }
        LastEntry before;
        for (std::size_t j = 0; j < header.keyCount; ++j) {
          InteriorEntry entry;
          decodeInteriorEntry(page, k, j, entry);
          if (j > 0 && compareEntry(entry.key, entry.record, before, k) <= 0) {
            problem(tree, position, "interior keys out of order");
          }
          before.key.assign(entry.key, entry.key + k);
          before.record = entry.record;
          below.push_back({entry.child, before});
        }
        last = before;
      }
      // The root has no parent entry and is left out.
      if (depth > 0 && (last.key.empty() || compareEntry(last.key.data(), last.record, level[i].parentEntry, k) != 0)) {
        problem(tree, position, "last key differs from its parent's entry");
      }
    }
    if (leafLevel) break;
    level = std::move(below);
  }
  // Problems that let the walk go on, such as a wrong sibling link, do not prevent this.
  whole_ = true;
  return keys;
}

std::vector<IndexProblem> checkIndexFile(const PageSource& source, std::uint32_t fileLength,
                                         std::uint32_t tableRecords,
                                         const std::function<std::uint8_t(const std::string& tag)>& padOf,
                                         const std::function<void(const CheckedTree&)>& checked) {
  std::vector<IndexProblem> problems;
  if (fileLength % kIndexPageSize != 0 || fileLength < kOrderHeaderSize) {
    problems.push_back({"file", 0, 0, "file length " + std::to_string(fileLength)});
    return problems;
  }
  IndexChecker checker(source, fileLength);
  OrderHeader header;
  if (!readHeader(source, 0, fileLength, header)) {
    problems.push_back({"file", 0, 0, "header at 0 does not decode"});
    return problems;
  }
  checker.reserveHeader(0);
  if ((header.options & kOptionCompound) == 0) {
    checker.checkTree({kSingleOrderTree, header.rootPage, header.keyLength, padOf(""), tableRecords});
    if (checked) checked({"", 0, &header, &checker.lastEntries(), checker.lastTreeWhole()});
    return checker.problems();
  }
  // The directory's keys are tag names and its record numbers are header positions, hence the file
  // length as their limit.
  checker.checkTree({kTagDirectoryTree, header.rootPage, header.keyLength, ' ', fileLength});
  // A copy, because the next checkTree clears the checker's own list.
  std::vector<CheckedEntry> tags = checker.lastEntries();
  for (const CheckedEntry& entry : tags) {
    // The key "NAME" padded to ten bytes gives "NAME"; for an all-blank key the search result
    // wraps to 0 and the name is empty.
    std::string tag = entry.key.substr(0, entry.key.find_last_not_of(' ') + 1);
    const std::uint32_t position = entry.record;
    OrderHeader tagHeader;
    if (!readHeader(source, position, fileLength, tagHeader)) {
      problems.push_back({tag, position, 0, "header unusable"});
      // Only this tag is given up, and the remaining tags are still checked.
      continue;
    }
    checker.reserveHeader(position);
    checker.checkTree({tag, tagHeader.rootPage, tagHeader.keyLength, padOf(tag), tableRecords});
    // The pointers handed over are good only during the call: the header is local to this round,
    // and the entries are replaced by the next tree.
    if (checked) checked({tag, position, &tagHeader, &checker.lastEntries(), checker.lastTreeWhole()});
  }
  // The trees' problems go first, ahead of those of unusable tag headers.
  problems.insert(problems.begin(), checker.problems().begin(), checker.problems().end());
  return problems;
}

std::vector<std::string> checkIndexBytes(const std::vector<std::uint8_t>& bytes, std::uint32_t tableRecords,
                                         const std::function<std::uint8_t(const std::string& tag)>& padOf) {
  // Tested before the narrowing cast below, which would otherwise cut the length.
  if (bytes.size() > 0xFFFFFFFFu) return {"file length " + std::to_string(bytes.size())};
  std::vector<std::string> lines;
  PageSource source = [&](std::uint32_t position, std::uint8_t* page) {
    if (static_cast<std::uint64_t>(position) + kIndexPageSize > bytes.size()) return false;
    std::memcpy(page, bytes.data() + position, kIndexPageSize);
    return true;
  };
  for (const IndexProblem& problem :
       checkIndexFile(source, static_cast<std::uint32_t>(bytes.size()), tableRecords, padOf)) {
    lines.push_back(problem.line());
  }
  return lines;
}

}  // namespace qf::index
