// The table file's records read and written as they are stored, around the
// page cache: a pack moves most of the file, and a chunk goes to the system
// in one call, so that what a chunk write changed is in the system's hands
// (and survives the process) before the pack note moves past it.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/prologue.h"

namespace qf::maintenance {

class TableBytes {
 public:
  // Writes the cache's dirty pages and drops every page, so that no cached
  // copy is older than the records moved here; `ready()` false after a report.
  explicit TableBytes(MethodCall& call);
  // Drops what got cached meanwhile (nothing should have).
  ~TableBytes();
  TableBytes(const TableBytes&) = delete;
  TableBytes& operator=(const TableBytes&) = delete;

  bool ready() const { return ready_; }
  // Records [first, first + count) into `out`: the whole records read (0 after
  // reporting 2100 when not even one could be).
  std::uint32_t read(std::uint32_t first, std::uint32_t count, std::uint8_t* out);
  // False after reporting 2500.
  bool write(std::uint32_t first, std::uint32_t count, const std::uint8_t* records);

 private:
  std::int64_t offsetOf(std::uint32_t record) const;
  MethodCall& call_;
  bool ready_ = false;
};

// Records 1 to `count` in chunks of a quarter of the sort's memory, as stored.
class RecordChunks {
 public:
  RecordChunks(MethodCall& call, TableBytes& bytes, std::uint32_t count);
  // The next chunk; false at the end, and after a report (`failed()`).
  bool next();
  bool failed() const { return failed_; }
  std::uint32_t first() const { return first_; }
  std::uint32_t size() const { return got_; }
  std::uint8_t* record(std::uint32_t i) { return buffer_.data() + static_cast<std::size_t>(i) * length_; }
  // The chunk written back where it was read; false after a report.
  bool writeBack() { return bytes_.write(first_, got_, buffer_.data()); }

 private:
  TableBytes& bytes_;
  std::uint32_t count_;
  std::uint32_t length_;
  std::uint32_t chunk_ = 1;
  std::uint32_t first_ = 1;
  std::uint32_t got_ = 0;
  bool failed_ = false;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace qf::maintenance
