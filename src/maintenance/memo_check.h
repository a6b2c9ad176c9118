// The table's references into its memo file: each memo field's block and
// the rest of each long variable field, checked against the file, and no
// two of them sharing a block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/prologue.h"
#include "maintenance/integrity_check.h"

namespace qf::maintenance {

class MemoReferenceCheck {
 public:
  // Reads the memo file's header; problems of the file itself go to `out`.
  MemoReferenceCheck(MethodCall& call, std::vector<Problem>& out);

  // The references of the record in the area's buffer (record `record`).
  void checkRecord(std::int32_t record);
  // After the last record: the blocks that two references share.
  void finish();

 private:
  // Blocks [first, end) held by a field of a record.
  struct Run {
    std::uint64_t first;
    std::uint64_t end;
    std::int32_t record;
    std::uint16_t field;
  };
  void damage(std::int32_t record, const std::string& text);
  // Checks a reference to `block` of `dataBytes` bytes (after a block header
  // unless `raw`) and remembers its blocks.
  void reference(std::int32_t record, std::uint16_t field, std::uint32_t block, std::uint64_t dataBytes, bool raw);
  std::string fieldText(std::uint16_t field) const;

  MethodCall& call_;
  std::vector<Problem>& out_;
  std::string fileName_;
  FileObject* file_ = nullptr;
  std::int64_t size_ = 0;
  std::uint32_t blockSize_ = 0;
  std::uint32_t firstBlock_ = 0;
  std::uint32_t nextFree_ = 0;
  std::vector<Run> runs_;
};

}  // namespace qf::maintenance
