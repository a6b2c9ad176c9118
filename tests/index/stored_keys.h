// What a test reads of an area's orders past the method table: every key of
// an order as the tree holds it, and the page checker's verdict on a file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame/records.h"

namespace qf::test {

struct StoredKey {
  std::string key;
  std::uint32_t record = 0;
};

// The keys of order `number` of the area in stored (ascending) order; false
// when the walk failed (its report is logged).
bool storedKeys(WORKAREA* wa, std::uint16_t number, std::vector<StoredKey>& out);
std::vector<std::uint32_t> storedRecords(WORKAREA* wa, std::uint16_t number);

// Writes what the file layer caches of the area's index files to disk, so
// that a test reads the bytes the driver wrote.
void flushIndexFiles(WORKAREA* wa);

// The bytes of the index file at `path`: through the driver's own file
// object when the area has it open (some systems let no other handle read
// a file opened exclusively), else from the disk.
std::vector<std::uint8_t> indexFileBytes(WORKAREA* wa, const std::string& path);

// The checker's problems for the index file at `path`; every tag's pad comes
// from the area's open order of that name (a blank when none is open).
std::vector<std::string> indexProblems(WORKAREA* wa, const std::string& path);

// The leaf layout's record-number bits of the order's first leaf.
int recordBitsOfFirstLeaf(WORKAREA* wa, std::uint16_t number);
// The widest record-number field of the order's leaves, walked left to right.
int widestRecordBits(WORKAREA* wa, std::uint16_t number);
// The order's tree depth (1 for a root leaf).
int treeDepth(WORKAREA* wa, std::uint16_t number);

}  // namespace qf::test
