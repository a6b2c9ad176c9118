#include "maintenance/memo_compaction.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "build/external_sort.h"
#include "file/file_names.h"
#include "file/file_object.h"
#include "maintenance/encryption.h"
#include "maintenance/pack_table_bytes.h"
#include "maintenance/record_cipher.h"
#include "memo/memo_file.h"
#include "memo/memo_format.h"
#include "memo/memo_hooks.h"
#include "memo/memo_value.h"
#include "memo/variable_fields.h"
#include "platform/platform.h"
#include "table/dbf_header.h"

namespace qf::maintenance {

namespace {

bool holdsReference(const FieldEntry& field) {
  return field.type == 'M' || (field.type == 'V' && field.length >= table::kVariableFieldTail);
}

std::vector<std::uint16_t> referenceFields(const DbfArea& area) {
  std::vector<std::uint16_t> fields;
  for (std::uint16_t i = 0; i < area.fieldCount; ++i) {
    if (holdsReference(area.fieldTable[i])) fields.push_back(i);
  }
  return fields;
}

bool isCiphered(std::uint8_t flag) { return flag == 'E' || flag == 'D'; }

// A memo field as block number text: blanks and digits only. Anything else
// (a record read under a wrong key, say) is no reference to follow.
bool isBlockText(const std::uint8_t* bytes, std::size_t length) {
  return std::all_of(bytes, bytes + length, [](std::uint8_t c) { return c == ' ' || (c >= '0' && c <= '9'); });
}

// A ciphered record's plain form under the area's key, and back.
void openRecord(MethodCall& call, std::uint8_t* record) {
  if (isCiphered(record[0]) && call.wa->passwordSet) decryptRecord(*call.wa, record, call.area->recordLength);
}
void closeRecord(MethodCall& call, std::uint8_t* record) {
  if (isCiphered(record[0]) && call.wa->passwordSet) encryptRecord(*call.wa, record, call.area->recordLength);
}

// Where a field's reference points, and how many bytes from there belong to
// it. False when the field cannot be followed safely.
struct Reference {
  std::uint32_t block = 0;
  std::uint64_t bytes = 0;
};

bool referenceOf(MethodCall& call, const FieldEntry& field, std::uint8_t* record, Reference& out) {
  out = Reference{};
  if (field.type == 'M') {
    memo::FieldBytes bytes{record + field.offset, field.length};
    if (!isBlockText(bytes.bytes, bytes.length)) return false;
    out.block = memo::blockNumberOf(bytes);
    if (out.block == 0) return true;
    memo::LocatedValue value;
    if (!memo::locateValue(call, out.block, value)) return false;
    out.bytes = memo::kBlockHeaderSize + static_cast<std::uint64_t>(value.header.length);
    return true;
  }
  memo::VariableMemoPart part = memo::variableMemoPartOf(field, record);
  if (part.damaged) return false;
  if (part.bytes == 0) return true;
  out.block = part.block;
  out.bytes = part.bytes;
  const std::uint64_t end = static_cast<std::uint64_t>(part.block) * memo::blockSizeOf(*call.area) + part.bytes;
  return part.block != 0 && end <= static_cast<std::uint64_t>(file::fileSizeOf(call.area->memoFile));
}

void pointAt(const FieldEntry& field, std::uint8_t* record, std::uint32_t block) {
  if (field.type == 'M') memo::storeBlockNumber(memo::FieldBytes{record + field.offset, field.length}, block);
  else memo::storeVariableMemoBlock(field, record, block);
}

// The compacted file being written, around any cache.
class CompactedFile {
 public:
  // `storedBlockSize` as the old file's header has it (0 counts as 64).
  CompactedFile(const std::string& name, std::uint16_t storedBlockSize)
      : storedBlockSize_(storedBlockSize), blockSize_(memo::effectiveBlockSize(storedBlockSize)) {
    file_ = file::openFile(name.c_str(), kOpenCreateReplace | kOpenSilent);
    next_ = memo::firstFreeBlock(blockSize_);
  }
  ~CompactedFile() {
    if (isOpenFile(file_)) file::fileClose(file_);
  }
  bool opened() const { return isOpenFile(file_); }
  // Copies `bytes` bytes from block `block` of `from` (laid out in the same
  // block size); the new block, or 0 after a report.
  std::uint32_t copy(FileObject* from, std::uint32_t block, std::uint64_t bytes, std::vector<std::uint8_t>& buffer) {
    const std::uint64_t source = static_cast<std::uint64_t>(block) * blockSize_;
    const std::uint64_t target = static_cast<std::uint64_t>(next_) * blockSize_;
    for (std::uint64_t done = 0; done < bytes;) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), bytes - done));
      if (file::readAt(from, static_cast<std::int64_t>(source + done), buffer.data(), piece) !=
          static_cast<std::int64_t>(piece)) {
        reportCode(kMemoRead);
        return 0;
      }
      if (file_->io->writeAt(file_->handle, static_cast<std::int64_t>(target + done), buffer.data(), piece) !=
          static_cast<std::int64_t>(piece)) {
        reportCode(kFileWrite);
        return 0;
      }
      done += piece;
    }
    const std::uint64_t after = next_ + memo::blocksFor(std::max<std::uint64_t>(bytes, 1), blockSize_);
    if (after > 0xFFFFFFFFu) {
      reportCode(kFileWrite);
      return 0;
    }
    const std::uint32_t at = next_;
    next_ = static_cast<std::uint32_t>(after);
    return at;
  }
  // The header with the next free block, then the file to stable storage.
  bool finish() {
    std::uint8_t header[memo::kCreatedHeaderSize] = {};
    memo::FileHeader words = memo::FileHeader::empty(storedBlockSize_);
    words.nextFree = next_;
    words.encode(header);
    if (file_->io->writeAt(file_->handle, 0, header, sizeof header) != static_cast<std::int64_t>(sizeof header) ||
        !file_->io->sync(file_->handle)) {
      reportCode(kFileWrite);
      return false;
    }
    return file::fileClose(std::exchange(file_, kNoFile)) == 0;
  }

 private:
  FileObject* file_ = kNoFile;
  std::uint16_t storedBlockSize_;
  std::uint32_t blockSize_;
  std::uint32_t next_ = 0;
};

// Copies every reference into the compacted file; the moves in record order.
// False when compaction must not go on (a report says why when there is one).
bool copyValues(MethodCall& call, std::uint32_t count, const std::vector<std::uint16_t>& fields, CompactedFile& out,
                std::vector<MemoMove>& moves, PercentProgress& progress) {
  DbfArea& area = *call.area;
  TableBytes bytes(call);
  if (!bytes.ready()) return false;
  std::vector<std::uint8_t> buffer(64 * 1024);
  moves.reserve(static_cast<std::size_t>(count) * fields.size());
  RecordChunks chunks(call, bytes, count);
  while (chunks.next()) {
    for (std::uint32_t i = 0; i < chunks.size(); ++i) {
      std::uint8_t* record = chunks.record(i);
      // A ciphered record's references are readable only under its key.
      if (isCiphered(record[0]) && !call.wa->passwordSet) return false;
      openRecord(call, record);
      for (std::uint16_t index : fields) {
        Reference reference;
        if (!referenceOf(call, area.fieldTable[index], record, reference)) return false;
        MemoMove move{reference.block, 0};
        if (reference.block != 0) {
          move.newBlock = out.copy(area.memoFile, reference.block, reference.bytes, buffer);
          if (move.newBlock == 0) return false;
        }
        moves.push_back(move);
      }
      progress.at(chunks.first() + i, count);
    }
  }
  progress.finish();
  return !chunks.failed();
}

// Points every record's references at their new blocks, as `note` lists
// them; a reference already moved stays. False after a report.
bool switchReferences(MethodCall& call, const PackNote& note) {
  DbfArea& area = *call.area;
  const std::vector<std::uint16_t> fields = referenceFields(area);
  if (fields.size() != note.referencesPerRecord) {
    reportCode(kMemoRead);
    return false;
  }
  TableBytes bytes(call);
  if (!bytes.ready()) return false;
  RecordChunks chunks(call, bytes, note.recordCount);
  std::size_t move = 0;
  while (chunks.next()) {
    bool changed = false;
    for (std::uint32_t i = 0; i < chunks.size(); ++i) {
      std::uint8_t* record = chunks.record(i);
      const bool ciphered = isCiphered(record[0]);
      bool recordChanged = false;
      if (ciphered && !call.wa->passwordSet) {
        // Only moves that change nothing could be made without the key.
        for (std::size_t f = 0; f < fields.size(); ++f) {
          if (note.moves[move + f].oldBlock != note.moves[move + f].newBlock) {
            reportCode(kPasswordRequired);
            return false;
          }
        }
        move += fields.size();
        continue;
      }
      openRecord(call, record);
      for (std::uint16_t index : fields) {
        const FieldEntry& field = area.fieldTable[index];
        const MemoMove& planned = note.moves[move++];
        Reference now;
        const bool readable = field.type == 'M' ? isBlockText(record + field.offset, field.length) : true;
        if (field.type == 'M') now.block = readable ? memo::blockNumberOf({record + field.offset, field.length}) : 0;
        else now.block = memo::variableMemoPartOf(field, record).block;
        if (!readable || (now.block != planned.oldBlock && now.block != planned.newBlock)) {
          // Not what the note says the pack left: the record changed since.
          reportCode(kMemoRead);
          return false;
        }
        if (planned.oldBlock != planned.newBlock && now.block == planned.oldBlock) {
          pointAt(field, record, planned.newBlock);
          recordChanged = true;
        }
      }
      closeRecord(call, record);
      changed = changed || recordChanged;
    }
    if (changed && !chunks.writeBack()) return false;
  }
  return !chunks.failed();
}

// The compacted file takes the memo file's name.
bool replaceMemoFile(MethodCall& call) {
  DbfArea& area = *call.area;
  char memoPath[file::kPathCapacity];
  memo::memoPathOf(memoPath, area.tablePath);
  const std::string compacted = systemFileName(compactedMemoPath(area.tablePath));
  memo::closeMemoFile(area);
  if (!platform::fileExists(compacted.c_str())) return true;  // renamed before the stop
  if (!platform::renameFile(compacted.c_str(), systemFileName(memoPath).c_str())) {
    reportCode(kFileWrite);
    return false;
  }
  return true;
}

}  // namespace

bool hasMemoReferences(const DbfArea& area) { return !referenceFields(area).empty(); }

bool emptyMemoFile(MethodCall& call) {
  DbfArea& area = *call.area;
  const std::uint16_t blockSize =
      isOpenFile(memo::memoFileOf(call)) ? area.memoBlockSize : call.task->memoBlockSize;
  const std::string compacted = compactedMemoPath(area.tablePath);
  if (!memo::createMemoFile(compacted.c_str(), blockSize)) {
    reportError(kFileCreate, compacted.c_str());
    return false;
  }
  return replaceMemoFile(call);
}

bool compactMemo(MethodCall& call, std::uint32_t count, PackNote& note, PercentProgress& progress) {
  DbfArea& area = *call.area;
  const std::vector<std::uint16_t> fields = referenceFields(area);
  if (fields.empty()) return true;
  FileObject* memoFile = memo::memoFileOf(call);
  if (!isOpenFile(memoFile)) return true;
  char memoPath[file::kPathCapacity];
  memo::memoPathOf(memoPath, area.tablePath);
  const std::int64_t size = file::fileSizeOf(memoFile);
  const std::int64_t free = platform::freeDiskSpace(systemFileName(memoPath).c_str());
  if (free >= 0 && size >= free) return true;
  if (count == 0) return emptyMemoFile(call);
  // References of records ciphered under another key than the area's are no blocks.
  if (call.wa->passwordSet && !areaKeyFitsTable(*call.wa)) return true;
  const std::string compacted = compactedMemoPath(area.tablePath);
  std::vector<MemoMove> moves;
  bool made = false;
  {
    CompactedFile out(compacted, area.memoBlockSize);
    made = out.opened() && copyValues(call, count, fields, out, moves, progress) && out.finish();
  }
  // What stopped the copy, if anything, is reported; the old file stays in use.
  if (!made) {
    file::deleteNamedFile(compacted.c_str());
    return true;
  }
  note.phase = PackNote::Phase::memoSwitch;
  note.recordCount = note.packed = count;
  note.nextRead = count + 1;
  note.undo.clear();
  note.referencesPerRecord = static_cast<std::uint32_t>(fields.size());
  note.moves = std::move(moves);
  if (!writePackNote(area.tablePath, note)) {
    file::deleteNamedFile(compacted.c_str());
    return true;
  }
  return finishMemoSwitch(call, note);
}

bool finishMemoSwitch(MethodCall& call, const PackNote& note) {
  return switchReferences(call, note) && replaceMemoFile(call);
}

}  // namespace qf::maintenance
