// A table for the pack and encryption tests, written byte by byte without
// the driver: ID N 7, NAME C 14, NOTE M 10, with memo values of every kind
// (text, picture, blob, none, and texts of records ciphered under a key),
// deleted records among them, and the files read back the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qf::test {

inline constexpr char kPackPassword[] = "Secret99";

struct PackTableShape {
  int records = 200;
  bool ciphered = true;      // every fifth record encrypted (flag "E" or "D") under kPackPassword
  int deletedEvery = 3;      // records whose number is a multiple of it are deleted (0: none)
  bool firstDeleted = false; // record 1 deleted too (then nothing may stay in place)
};

// Writes `base`.DBF and `base`.FPT.
void writePackTable(const std::string& base, const PackTableShape& shape);

// One record as stored: its flag, its bytes after the flag deciphered when
// ciphered (the memo field left out), and its memo value's stored bytes
// (block header and data; empty when it has none).
struct StoredRecord {
  std::uint8_t flag = ' ';
  std::string plain;
  std::string memo;
  bool operator==(const StoredRecord&) const = default;
};
// The records of `base`.DBF as its header counts them, with their values.
std::vector<StoredRecord> readStoredRecords(const std::string& base);
// The records a pack keeps, in order.
std::vector<StoredRecord> keptRecords(const std::vector<StoredRecord>& records);
// Bytes the memo file needs for exactly these values, in blocks after its header.
std::uint64_t liveMemoBytes(const std::vector<StoredRecord>& records, std::uint32_t blockSize);

// The key the driver derives from kPackPassword.
std::vector<std::uint8_t> packKey();

}  // namespace qf::test
