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
//
// Every problem names the page it was found on and, for a key, its record
// number, so that a caller can say where the damage lies.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "index/index_format.h"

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

// The names problems give the trees that are not tags.
inline constexpr const char* kTagDirectoryTree = "tag directory";
inline constexpr const char* kSingleOrderTree = "order";

struct IndexProblem {
  std::string tree;          // the tree's name ("tag directory", a tag, "order")
  std::uint32_t page = 0;    // its page; 0 for a problem of the tree as a whole
  std::uint32_t record = 0;  // the key's record number; 0 for a page problem
  std::string text;

  // "tree: page N: text", the form the tests and the fuzz target read.
  std::string line() const;
};

// One key of a tree as the leaf level holds it.
struct CheckedEntry {
  std::string key;           // key length bytes, padded
  std::uint32_t record = 0;
  std::uint32_t page = 0;    // the leaf it lies in
};

class IndexChecker {
 public:
  IndexChecker(PageSource source, std::uint32_t fileLength);

  // Marks the 1024 header bytes at `position` as used (no tree page may lie there).
  void reserveHeader(std::uint32_t position);
  // Checks one tree; returns its key count (problems go to problems()).
  std::uint64_t checkTree(const TreeToCheck& tree);
  // Every key of the last tree checked, in order, and whether its walk
  // reached every leaf (a structural fault stops it).
  const std::vector<CheckedEntry>& lastEntries() const { return entries_; }
  bool lastTreeWhole() const { return whole_; }

  const std::vector<IndexProblem>& problems() const { return problems_; }
  bool ok() const { return problems_.empty(); }

 private:
  void problem(const TreeToCheck& tree, std::uint32_t page, const std::string& text, std::uint32_t record = 0);
  bool claim(std::uint32_t position);

  PageSource source_;
  std::uint32_t fileLength_;
  std::vector<bool> used_;
  std::vector<IndexProblem> problems_;
  std::vector<CheckedEntry> entries_;
  bool whole_ = false;
};

// A tree the file check has checked: its name, header position and header,
// and its keys in stored order.
struct CheckedTree {
  std::string name;
  std::uint32_t headerPosition = 0;
  const OrderHeader* header = nullptr;
  const std::vector<CheckedEntry>* entries = nullptr;
  bool whole = false;  // every leaf was reached
};

// Checks a whole index file of `fileLength` bytes read through `source`:
// the header at 0, and for a compound file the tag directory and every tag
// it names. `padOf` gives a tag's pad character by its name ("" for the
// order of a single-order file); record numbers of orders must lie in
// 1..tableRecords. `checked` (may be empty) sees each order's tree after
// its check, the tag directory's excluded.
std::vector<IndexProblem> checkIndexFile(const PageSource& source, std::uint32_t fileLength,
                                         std::uint32_t tableRecords,
                                         const std::function<std::uint8_t(const std::string& tag)>& padOf,
                                         const std::function<void(const CheckedTree&)>& checked = {});

// The same on a file held in memory, the problems as lines.
std::vector<std::string> checkIndexBytes(const std::vector<std::uint8_t>& bytes, std::uint32_t tableRecords,
                                         const std::function<std::uint8_t(const std::string& tag)>& padOf);

}  // namespace qf::index
