// The sort behind order creation: items (key bytes and a 4-byte record
// number) go in one by one and come back in key order, equal keys in the
// order they were added. Items that fit the memory arena are sorted in
// memory; otherwise fixed-size runs are sorted, written one after the other
// to one temporary file, and merged as the items are read back.
//
// The order returned depends only on the items and the host's key
// comparison (made here when the host's collation is byte order, see
// KeyOrder), never on the arena's size or on how the merge finds the next
// run: the arena comes from the system's heap at the size the task asks for
// (kDefaultSortArena unless a test sets another, down to the classic 64512
// bytes), and the merge takes the next item from a heap of the runs' current
// items, ties going to the earlier run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "build/key_order.h"
#include "file/file_object.h"

namespace qf::build {

inline constexpr std::size_t kClassicSortArena = 64512;
inline constexpr std::size_t kDefaultSortArena = 8u << 20;
inline constexpr int kMaxPlannedRuns = 3225;

// The arena size sorts begun from now on get (tests force the classic size
// to reach many-run merges and the out-of-memory report).
void setSortArenaSize(std::size_t bytes);
std::size_t sortArenaSize();

// SortBegin's answers.
inline constexpr std::uint16_t kSortInMemory = 0;
inline constexpr std::uint16_t kSortNoPlan = 0xFFFE;
inline constexpr std::uint16_t kSortFailed = 0xFFFF;

class ExternalSort {
 public:
  // How items compare: host key comparison over the key length with the
  // collation (OEM) argument and the character-key flag; `reverse`
  // exchanges the operands.
  struct Collation {
    std::int32_t oem = 0;
    std::int32_t characterKeys = 1;
    bool reverse = false;
  };

  ExternalSort() = default;
  ExternalSort(const ExternalSort&) = delete;
  ExternalSort& operator=(const ExternalSort&) = delete;
  ~ExternalSort() { end(); }

  // Plans for `expected` items: kSortInMemory when all fit one buffer, the
  // planned run count when runs will be needed, kSortNoPlan when no plan
  // fits (nothing stays allocated). The temporary file, if one is needed,
  // is made in `folder` (with its separator; empty for the current one).
  std::uint16_t begin(std::uint32_t expected, std::uint16_t keyLength, std::uint16_t extraLength,
                      Collation collation, const std::string& folder = "");
  // 0, or kSortFailed after a report (the sort is then ended).
  std::uint16_t add(const std::uint8_t* key, const std::uint8_t* extra);
  // The next item (key then extra bytes) in `out`, null when none is left
  // (the sort is then ended); 0, or kSortFailed after a report.
  std::uint16_t next(const std::uint8_t*& out);
  // Releases everything; the temporary file is closed and deleted.
  void end();

  // What the last sort did (kept after it ended), for tests and benchmarks.
  int runsWritten() const { return lastRuns_; }
  // How the sort begun last compares keys (kept after it ended).
  const KeyOrder& keyOrder() const { return keyOrder_; }
  bool usedFile() const { return lastRuns_ > 0; }

 private:
  // A slot to sort: under byte order the key's first 8 bytes ride along,
  // so that most comparisons never touch the item.
  struct Entry {
    std::uint64_t prefix;
    std::uint8_t* item;
  };

  struct Run {
    std::uint32_t number = 0;
    std::uint64_t size = 0;       // bytes of the run in the file
    std::uint64_t bytesRead = 0;
    std::uint8_t* buffer = nullptr;
    std::size_t capacity = 0;   // bytes
    std::size_t filled = 0;     // bytes in the buffer
    std::size_t at = 0;         // offset of the current item
  };

  int compare(const std::uint8_t* a, const std::uint8_t* b) const;
  void sortBuffer();
  bool writeRun();
  bool startMerge();
  // 1 when the run's buffer holds items again, 0 when the run is used up,
  // -1 after a report (the sort is then ended).
  int fill(Run& run);
  bool fail(std::uint16_t code, const char* text = nullptr);
  bool runBefore(std::size_t a, std::size_t b) const;
  void heapDown(std::size_t i);
  void heapUp(std::size_t i);

  // The arena: one block, bump-allocated, whole for the sort.
  void* arenaHandle_ = nullptr;
  std::uint8_t* arena_ = nullptr;
  std::size_t arenaSize_ = 0;

  Collation collation_;
  KeyOrder keyOrder_;
  std::uint16_t keyLength_ = 0;
  std::uint16_t itemSize_ = 0;
  std::size_t perBuffer_ = 0;      // B
  int plannedRuns_ = 0;
  int runsWritten_ = 0;
  std::uint8_t* items_ = nullptr;  // B item slots in the arena
  std::vector<Entry> order_;       // the slots, sorted before a run is written
  std::size_t held_ = 0;           // items in the buffer
  std::size_t returned_ = 0;       // in-memory read-back position
  bool flushed_ = false;
  bool active_ = false;

  std::string folder_;
  std::string fileName_;
  FileObject* file_ = kNoFile;
  std::vector<Run> runs_;
  std::vector<std::vector<std::uint8_t>> ownBuffers_;  // merge buffers apart from the arena
  std::vector<std::size_t> heap_;  // indexes into runs_, least current item first
  int lastRuns_ = 0;
};

}  // namespace qf::build
