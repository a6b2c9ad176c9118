// A checker of every page invariant of an index file's trees, for tests,
// the fuzz target and the shell: a file the driver wrote must pass it, and
// so must the files other writers leave.
//
// Per tree, level by level from the root: each page is inside the file and
// reached once only (across every tree of the file); leaves all lie on one
// level; the root alone has the root attribute; sibling links agree both
// ways along each level and end in -1; interior pages hold 1 to
// 500 / (key length + 8) entries whose (key, record) ascend and each equal
// the last (key, record) of their child; leaves decode whole with
// free = 488 - keys x E - stored bytes; record numbers lie in 1..limit; and
// all keys ascend by (key, record) across the leaf level.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qf::index {

// Reads the 512 bytes at a position; false when it cannot.
using PageSource = std::function<bool(std::uint32_t position, std::uint8_t* page)>;

struct TreeToCheck {
  std::string name;             // for the problems' text
  std::uint32_t root = 0;
  std::uint16_t keyLength = 0;
  std::uint8_t pad = ' ';
  std::uint32_t recordLimit = 0;  // largest record number allowed
};

class IndexChecker {
 public:
  IndexChecker(PageSource source, std::uint32_t fileLength);

  // Marks the 1024 header bytes at `position` as used (no tree page may lie there).
  void reserveHeader(std::uint32_t position);
  // Checks one tree; returns its key count (problems go to problems()).
  std::uint64_t checkTree(const TreeToCheck& tree);
  // Every (key, record) of the last tree checked, in order (for the directory).
  const std::vector<std::pair<std::string, std::uint32_t>>& lastEntries() const { return entries_; }

  const std::vector<std::string>& problems() const { return problems_; }
  bool ok() const { return problems_.empty(); }

 private:
  void problem(const TreeToCheck& tree, std::uint32_t page, const std::string& text);
  bool claim(std::uint32_t position);

  PageSource source_;
  std::uint32_t fileLength_;
  std::vector<bool> used_;
  std::vector<std::string> problems_;
  std::vector<std::pair<std::string, std::uint32_t>> entries_;
};

// Checks a whole file whose bytes are `bytes`: the header at 0, and for a
// compound file the tag directory and every tag it names. `padOf` gives a
// tag's pad character by its name (the driver knows it from the key type);
// record numbers of tags must lie in 1..tableRecords.
std::vector<std::string> checkIndexBytes(const std::vector<std::uint8_t>& bytes, std::uint32_t tableRecords,
                                         const std::function<std::uint8_t(const std::string& tag)>& padOf);

}  // namespace qf::index
