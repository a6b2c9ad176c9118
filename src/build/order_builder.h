// Writes an order's pages bottom-up from keys that arrive in order: leaves
// filled left to right (a leaf is closed when the next key would leave it
// less slack than the build keeps), and above them interior levels made of
// the last key of each page below. Each page is written once, at a position
// the caller's allocator hands out in the order pages are started.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "file/file_object.h"
#include "index/index_format.h"

namespace qf::build {

// Entries a bulk-built interior page takes: a few bytes fewer than the page
// holds, as other builders leave them.
inline std::size_t buildInteriorCapacity(std::uint16_t keyLength) { return 497u / (keyLength + 8u); }

class OrderBuilder {
 public:
  using Allocate = std::function<std::uint32_t()>;

  OrderBuilder(FileObject* file, std::uint16_t keyLength, std::uint8_t pad, index::LeafLayout layout,
               Allocate allocate);

  // Adds the next key; false after a report (2500 when a page cannot be
  // written, 4900 when the key cannot be placed).
  bool add(const std::uint8_t* key, std::uint32_t record);
  // Writes the pages still open; the root's position in `root`. An order
  // without keys gets one empty leaf as its root.
  bool finish(std::uint32_t& root);

 private:
  struct Level {
    std::vector<std::uint8_t> page = std::vector<std::uint8_t>(index::kIndexPageSize, 0);
    std::uint32_t position = 0;
    std::uint32_t left = index::kNoPage;
    std::uint16_t count = 0;
    bool pushed = false;  // its entry went up when the page filled
    std::vector<std::uint8_t> lastKey;
    std::uint32_t lastRecord = 0;
  };

  bool write(std::uint32_t position, const std::uint8_t* page);
  void startLeaf(std::uint32_t position, std::uint32_t left);
  bool addEntry(std::size_t level, const std::uint8_t* key, std::uint32_t record, std::uint32_t child);

  FileObject* file_;
  std::uint16_t keyLength_;
  std::uint8_t pad_;
  index::LeafLayout layout_;
  Allocate allocate_;
  std::size_t capacity_;
  std::vector<std::uint8_t> leafPage_ = std::vector<std::uint8_t>(index::kIndexPageSize, 0);
  index::LeafBuilder leaf_;
  bool leafStarted_ = false;
  std::uint32_t leafPosition_ = 0;
  std::uint32_t leafLeft_ = index::kNoPage;
  std::vector<std::uint8_t> lastKey_;
  std::uint32_t lastRecord_ = 0;
  std::vector<Level> levels_;  // interior levels from the one above the leaves
};

}  // namespace qf::build
