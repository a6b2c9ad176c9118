/*
 * Checks that each memo reference points to blocks inside the memo file and that no two references
 * overlap. The constructor reads the file's size and header into the limits that later tests use,
 * checkRecord takes the references out of the area's record buffer, and reference tests each one
 * and keeps its block range. finish then compares the kept ranges, so it has to come after the
 * last record. Problems are appended to the caller's list and do not stop the check.
 */
#include "maintenance/memo_check.h"

#include <algorithm>
#include <cstring>

#include "file/file_names.h"
#include "file/file_object.h"
#include "memo/memo_file.h"
#include "memo/memo_format.h"
#include "memo/memo_value.h"
#include "memo/variable_fields.h"
#include "table/dbf_header.h"

namespace qf::maintenance {

namespace {

// A variable field shorter than the tail has no room for a memo reference, so it is passed over
// here and in checkRecord.
bool holdsMemoReference(const FieldEntry& field) {
  return field.type == 'M' || (field.type == 'V' && field.length >= table::kVariableFieldTail);
}

}  // namespace

MemoReferenceCheck::MemoReferenceCheck(MethodCall& call, std::vector<Problem>& out) : call_(call), out_(out) {
  DbfArea& area = *call.area;
  bool wanted = false;
  for (std::uint16_t i = 0; i < area.fieldCount; ++i) wanted = wanted || holdsMemoReference(area.fieldTable[i]);
  // Without such a field checkRecord makes no references, so the memo file is not needed and the
  // members keep their defaults.
  if (!wanted) return;
  char path[file::kPathCapacity];
  memo::memoPathOf(path, area.tablePath);
  char name[file::kPathCapacity];
  file::namePart(name, path, false, true);
  fileName_ = name;
  file_ = memo::memoFileOf(call);
  if (file_ == nullptr) return;  // a reference then names the missing file
  size_ = file::fileSizeOf(file_);
  std::uint8_t header[memo::kHeaderWordsSize];
  if (size_ < static_cast<std::int64_t>(memo::kHeaderWordsSize) ||
      file::readAt(file_, 0, header, sizeof header) != static_cast<std::int64_t>(sizeof header)) {
    out_.push_back({ProblemKind::memoReference, Severity::damage, fileName_, "", 0, 0, "no file header"});
    file_ = nullptr;
    return;
  }
  memo::FileHeader words = memo::FileHeader::decode(header);
  blockSize_ = memo::effectiveBlockSize(words.blockSize);
  firstBlock_ = memo::firstFreeBlock(blockSize_);
  nextFree_ = words.nextFree;
  // The size is rounded down to whole blocks, so a partial last block is tolerated. With 64-byte
  // blocks and 1000 bytes the limit is 960: a next free block of 15 (960) passes, 14 (896) is
  // damage. The product is widened to 64 bits so that a large block number cannot wrap.
  if (static_cast<std::uint64_t>(nextFree_) * blockSize_ < static_cast<std::uint64_t>(size_) - (size_ % blockSize_)) {
    // Blocks past the next free one are handed out again by the next write.
    out_.push_back({ProblemKind::memoReference, Severity::damage, fileName_, "", 0, 0,
                    "next free block " + std::to_string(nextFree_) + " lies inside the file's " +
                        std::to_string(size_) + " bytes"});
  }
}

std::string MemoReferenceCheck::fieldText(std::uint16_t field) const {
  const FieldEntry& entry = call_.area->fieldTable[field];
  // The length is bounded by the array because a name that fills it may have no terminating zero.
  return std::string(entry.name, strnlen(entry.name, sizeof entry.name));
}

void MemoReferenceCheck::damage(std::int32_t record, const std::string& text) {
  out_.push_back({ProblemKind::memoReference, Severity::damage, fileName_, "", 0, record,
                  "record " + std::to_string(record) + " " + text});
}

// A reference that fails a test with a return is left out of `runs_`, so finish does not also
// report it as sharing blocks. A wrong type or an end past the next free block is reported, but
// the range is still kept.
void MemoReferenceCheck::reference(std::int32_t record, std::uint16_t field, std::uint32_t block,
                                   std::uint64_t dataBytes, bool raw) {
  const std::string where = "field " + fieldText(field) + " block " + std::to_string(block);
  if (file_ == nullptr) {
    damage(record, where + ": there is no memo file");
    return;
  }
  if (block < firstBlock_) {
    damage(record, where + " lies in the memo file's header");
    return;
  }
  const std::uint64_t start = static_cast<std::uint64_t>(block) * blockSize_;
  const auto size = static_cast<std::uint64_t>(size_);
  // A raw reference brings its byte count from the record. Otherwise the count passed in is
  // replaced by one worked out from the block header, which must itself lie within the file before
  // it is read.
  if (!raw) {
    std::uint8_t head[memo::kBlockHeaderSize];
    if (start + sizeof head > size) {
      damage(record, where + " lies past the end of the memo file");
      return;
    }
    if (file::readAt(file_, static_cast<std::int64_t>(start), head, sizeof head) !=
        static_cast<std::int64_t>(sizeof head)) {
      damage(record, where + " cannot be read");
      return;
    }
    memo::BlockHeader value = memo::BlockHeader::decode(head);
    if (value.absent()) {
      dataBytes = 0;
    } else {
      // 0 is the type other writers give pictures; this system writes 1.
      if (value.type > memo::kValueType) damage(record, where + " has type " + std::to_string(value.type));
      dataBytes = memo::kBlockHeaderSize + static_cast<std::uint64_t>(value.length);
    }
  }
  // An absent value has no bytes but still counts as one, so it holds its block in the sharing
  // test.
  const std::uint64_t bytes = std::max<std::uint64_t>(dataBytes, 1);
  // Block 20 of 64 bytes starts at 1280; with 130 bytes of data the file must have at least 1410.
  if (start + bytes > size) {
    damage(record, where + ": its " + std::to_string(bytes) + " bytes run past the end of the memo file");
    return;
  }
  const std::uint64_t end = block + memo::blocksFor(bytes, blockSize_);
  // `end` is one past the last block held, so being equal to the next free block is allowed.
  if (end > nextFree_) {
    damage(record, where + " lies past the next free block " + std::to_string(nextFree_));
  }
  runs_.push_back({block, end, record, field});
}

// The record must already be in the area's buffer; `record` only labels the problems.
void MemoReferenceCheck::checkRecord(std::int32_t record) {
  DbfArea& area = *call_.area;
  for (std::uint16_t i = 0; i < area.fieldCount; ++i) {
    const FieldEntry& field = area.fieldTable[i];
    if (field.type == 'M') {
      std::uint32_t block = memo::blockNumberOf(memo::fieldBytesOf(area, field));
      // Block 0 means the field has no memo.
      if (block != 0) reference(record, i, block, 0, false);
    } else if (holdsMemoReference(field)) {
      memo::VariableMemoPart part = memo::variableMemoPartOf(field, area.recordBuffer);
      if (part.damaged) damage(record, "field " + fieldText(i) + " has a damaged tag");
      // A damaged tag does not end the test: a part that still gives bytes is checked as well.
      if (part.bytes > 0) reference(record, i, part.block, part.bytes, true);
    }
  }
}

// Sorting by first block lets one pass find the overlaps; on a tie the lower record comes first
// and the later one is reported.
void MemoReferenceCheck::finish() {
  std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) {
    return a.first != b.first ? a.first < b.first : a.record < b.record;
  });
  // The run reaching furthest so far: any run starting before its end shares a block with it.
  const Run* reaching = nullptr;
  for (const Run& run : runs_) {
    if (reaching != nullptr && run.first < reaching->end) {
      damage(run.record, "field " + fieldText(run.field) + " block " + std::to_string(run.first) +
                             " shares memo blocks with record " + std::to_string(reaching->record) + " field " +
                             fieldText(reaching->field));
    }
    // Comparing with the previous run alone would miss overlaps. With [10,14), [11,12) and
    // [12,13), the third does not touch the second but lies inside the first, which stays the
    // furthest reaching.
    if (reaching == nullptr || run.end > reaching->end) reaching = &run;
  }
  runs_.clear();
}

}  // namespace qf::maintenance
