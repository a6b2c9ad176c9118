// dbfSetPassword, dbfEncryptDbf and dbfDecryptDbf.
//
// The conversions work on the stored bytes: a record flagged "E" or "D" is
// ciphered, any other is plain, so a conversion that stopped half way is
// finished by running it again, and never ciphers a record twice. A
// record's memo texts are converted before the record, and are on disk
// before it is. The table's header keeps a check of the key (encryption.h):
// a conversion under another key than the table's is refused (962) instead
// of scrambling the table.
#include "maintenance/encryption.h"

#include <algorithm>
#include <vector>

#include "file/file_object.h"
#include "maintenance/pack_progress.h"
#include "maintenance/pack_table_bytes.h"
#include "maintenance/record_cipher.h"
#include "memo/memo_file.h"
#include "memo/memo_value.h"
#include "memo/variable_fields.h"
#include "table/cursor.h"
#include "table/dbf_header.h"
#include "table/locking.h"
#include "table/records.h"

namespace qf::maintenance {

std::uint32_t storedKeyCheck(const DbfArea& area) { return table::readU32LE(area.header + kKeyCheckOffset); }

bool areaKeyFitsTable(const WORKAREA& wa) {
  if (!wa.passwordSet || wa.dbfArea == nullptr) return false;
  const std::uint32_t stored = storedKeyCheck(*wa.dbfArea);
  return stored == 0 || stored == keyCheckOf(wa.passwordKey);
}

namespace {

enum class Direction { encrypt, decrypt };

bool isCiphered(std::uint8_t flag) { return flag == 'E' || flag == 'D'; }
bool isDeleted(std::uint8_t flag) { return flag == '*' || flag == 'D'; }

void cipher(const WORKAREA& wa, Direction direction, std::uint8_t* bytes, std::size_t length) {
  if (direction == Direction::encrypt) encryptBytes(wa.passwordKey, bytes, length);
  else decryptBytes(wa.passwordKey, bytes, length);
}

// A memo text of a record as stored: where it lies in the memo file.
struct TextPlace {
  std::int64_t offset = 0;
  std::uint64_t length = 0;
};

// The memo texts of one record (its plain bytes); pictures and blobs are not
// ciphered. False after a report (a text the file cannot hold).
bool textPlacesOf(MethodCall& call, const std::uint8_t* record, std::vector<TextPlace>& out) {
  DbfArea& area = *call.area;
  const auto memoSize = static_cast<std::uint64_t>(file::fileSizeOf(area.memoFile));
  for (std::uint16_t i = 0; i < area.fieldCount; ++i) {
    const FieldEntry& field = area.fieldTable[i];
    TextPlace place;
    if (field.type == 'M') {
      const std::uint32_t block = memo::blockNumberOf({const_cast<std::uint8_t*>(record) + field.offset, field.length});
      memo::LocatedValue value;
      if (block == 0 || !memo::locateValue(call, block, value)) continue;
      if (value.kind() != memo::ValueKind::text) continue;
      place = {value.dataOffset(), value.header.length};
    } else if (field.type == 'V') {
      const memo::VariableMemoPart part = memo::variableMemoPartOf(field, const_cast<std::uint8_t*>(record));
      if (!part.text || part.bytes == 0) continue;
      place = {static_cast<std::int64_t>(part.block) * memo::blockSizeOf(area), part.bytes};
    }
    if (place.length == 0) continue;
    if (static_cast<std::uint64_t>(place.offset) + place.length > memoSize) {
      reportCode(kMemoRead);
      return false;
    }
    out.push_back(place);
  }
  return true;
}

bool readMemoBytes(MethodCall& call, std::int64_t offset, std::uint8_t* out, std::size_t length) {
  if (file::readAt(call.area->memoFile, offset, out, length) == static_cast<std::int64_t>(length)) return true;
  reportCode(kMemoRead);
  return false;
}

bool writeMemoBytes(MethodCall& call, std::int64_t offset, const std::uint8_t* bytes, std::size_t length) {
  if (file::writeAt(call.area->memoFile, offset, bytes, length) == static_cast<std::int64_t>(length)) return true;
  reportCode(kFileWrite);
  return false;
}

// The note's memo undo entries: a 64-bit offset, a 32-bit length, the bytes.
void appendMemoUndo(std::vector<std::uint8_t>& undo, std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
  std::uint8_t head[12];
  table::writeU32LE(head, static_cast<std::uint32_t>(offset));
  table::writeU32LE(head + 4, static_cast<std::uint32_t>(static_cast<std::uint64_t>(offset) >> 32));
  table::writeU32LE(head + 8, static_cast<std::uint32_t>(bytes.size()));
  undo.insert(undo.end(), head, head + sizeof head);
  undo.insert(undo.end(), bytes.begin(), bytes.end());
}

// One chunk converted under its note: the note first (the chunk's records
// and their texts as they were), then the texts, then the records.
bool convertChunk(MethodCall& call, Direction direction, RecordChunks& chunks, bool memoTexts, PackNote& note,
                  PercentProgress& progress) {
  DbfArea& area = *call.area;
  const WORKAREA& wa = *call.wa;
  std::vector<std::uint32_t> changing;
  for (std::uint32_t i = 0; i < chunks.size(); ++i) {
    if (isCiphered(chunks.record(i)[0]) != (direction == Direction::encrypt)) changing.push_back(i);
  }
  if (changing.empty()) return true;
  std::vector<TextPlace> texts;
  if (memoTexts) {
    std::vector<std::uint8_t> plain(area.recordLength);
    for (std::uint32_t i : changing) {
      std::copy(chunks.record(i), chunks.record(i) + area.recordLength, plain.begin());
      if (direction == Direction::decrypt) decryptRecord(wa, plain.data(), area.recordLength);
      if (!textPlacesOf(call, plain.data(), texts)) return false;
    }
  }
  note.phase = PackNote::Phase::conversion;
  note.nextRead = chunks.first();
  note.packed = chunks.first() - 1;
  note.undo.assign(chunks.record(0), chunks.record(0) + static_cast<std::size_t>(chunks.size()) * area.recordLength);
  note.memoUndo.clear();
  std::vector<std::vector<std::uint8_t>> converted;
  for (const TextPlace& place : texts) {
    std::vector<std::uint8_t> text(static_cast<std::size_t>(place.length));
    if (!readMemoBytes(call, place.offset, text.data(), text.size())) return false;
    appendMemoUndo(note.memoUndo, place.offset, text);
    cipher(wa, direction, text.data(), text.size());
    converted.push_back(std::move(text));
  }
  if (!writePackNote(area.tablePath, note)) {
    reportCode(kFileWrite);
    return false;
  }
  for (std::size_t t = 0; t < texts.size(); ++t) {
    if (!writeMemoBytes(call, texts[t].offset, converted[t].data(), converted[t].size())) return false;
  }
  // The texts reach the disk before the records that say how to read them.
  if (memoTexts && !file::fileFlush(area.memoFile, false)) return false;
  for (std::uint32_t i : changing) {
    progress.at(chunks.first() + i, note.recordCount);
    std::uint8_t* record = chunks.record(i);
    const bool deleted = isDeleted(record[0]);
    if (direction == Direction::encrypt) {
      record[0] = deleted ? 'D' : 'E';
      encryptRecord(wa, record, area.recordLength);
    } else {
      decryptRecord(wa, record, area.recordLength);
      // Plain flags: other readers know "*", and a key set later must not
      // decipher plain bytes.
      record[0] = deleted ? '*' : ' ';
    }
  }
  return chunks.writeBack();
}

// Converts every record that is not yet in the wanted form. False after a report.
bool convertRecords(MethodCall& call, Direction direction, std::uint32_t count, bool memoTexts) {
  DbfArea& area = *call.area;
  if (memoTexts) memo::memoFileOf(call);
  memoTexts = memoTexts && isOpenFile(area.memoFile);
  PercentProgress progress(*call.task);
  PackNote note;
  note.headerLength = static_cast<std::uint32_t>(table::headerLength(area));
  note.recordLength = area.recordLength;
  note.recordCount = count;
  {
    TableBytes bytes(call);
    if (!bytes.ready()) return false;
    RecordChunks chunks(call, bytes, count);
    while (chunks.next()) {
      if (!convertChunk(call, direction, chunks, memoTexts, note, progress)) return false;
      progress.at(chunks.first() + chunks.size() - 1, count);
    }
    if (chunks.failed()) return false;
  }
  removePackNote(area.tablePath);
  progress.finish();
  return true;
}

bool writeHeaderBytes(DbfArea& area, std::int64_t offset, std::size_t length) {
  if (file::writeAt(area.tableFile, offset, area.header + offset, length) != static_cast<std::int64_t>(length)) {
    reportCode(kFileWrite);
    return false;
  }
  return true;
}

std::uint16_t convertTable(MethodCall& call, Direction direction) {
  DbfArea& area = *call.area;
  WORKAREA& wa = *call.wa;
  if (!wa.passwordSet) return 0;
  if (!areaKeyFitsTable(wa)) {
    reportCode(kPasswordRequired);
    return 0;
  }
  if (table::lockFile(call) != table::kLockGranted) {
    reportCode(kWriteLocked);
    return 0;
  }
  // A conversion stopped half way through a chunk: the chunk goes back to
  // how it was, and is converted again below.
  if (PackNote stopped; readPackNote(area.tablePath, stopped) == NoteState::found &&
                        stopped.phase == PackNote::Phase::conversion && !undoStoppedConversion(call, stopped)) {
    table::releaseLock(call, -1);
    return 0;
  }
  const std::uint32_t check = keyCheckOf(wa.passwordKey);
  table::setCachedRecordCount(area, -1);
  const auto count = static_cast<std::uint32_t>(table::recordCount(call));
  const bool memoTexts = (area.header[0] & 0x80) != 0;
  bool done = true;
  // The check goes first: a stopped encryption is finished only under its key.
  if (direction == Direction::encrypt && storedKeyCheck(area) != check) {
    table::writeU32LE(area.header + kKeyCheckOffset, check);
    done = writeHeaderBytes(area, kKeyCheckOffset, 4);
  }
  done = done && convertRecords(call, direction, count, memoTexts);
  if (done) {
    std::uint8_t& version = area.header[0];
    if (direction == Direction::encrypt) {
      if (version == table::kVersionMemo) version = table::kVersionMemoEncrypted;
      else if (version == table::kVersionPlain) version = table::kVersionPlainEncrypted;
    } else {
      if (version == table::kVersionMemoEncrypted) version = table::kVersionMemo;
      else if (version == table::kVersionPlainEncrypted) version = table::kVersionPlain;
      table::writeU32LE(area.header + kKeyCheckOffset, 0);
      writeHeaderBytes(area, kKeyCheckOffset, 4);
    }
    table::setCachedRecordCount(area, -1);
    table::recordCount(call);
    table::stampHeaderDate(area.header);
    writeHeaderBytes(area, 0, 8);
    area.headerHot = 0;
    file::fileFlush(area.tableFile, false);
  }
  table::releaseLock(call, -1);
  if (direction == Direction::decrypt && done) {
    wa.passwordSet = 0;
    wipe(wa.passwordKey, sizeof wa.passwordKey);
  }
  // The buffer shows the current record as it now reads.
  if (!area.eofFlag && area.recordNumber >= 1) table::readRecord(call, area.recordNumber);
  return done ? 1 : 0;
}

std::uint16_t setPassword(MethodCall& call, const char* password) {
  WORKAREA& wa = *call.wa;
  if (password == nullptr) {
    wa.passwordSet = 0;
    wipe(wa.passwordKey, sizeof wa.passwordKey);
  } else {
    deriveKey(password, wa.passwordKey);
    wa.passwordSet = 1;
  }
  DbfArea& area = *call.area;
  if (!area.eofFlag && area.recordNumber >= 1) table::readRecord(call, area.recordNumber);
  return 1;
}

}  // namespace

bool undoStoppedConversion(MethodCall& call, const PackNote& note) {
  DbfArea& area = *call.area;
  // A note that does not fit the files is not written back over them.
  table::setCachedRecordCount(area, -1);
  const auto records = static_cast<std::uint64_t>(note.undo.size() / std::max<std::uint32_t>(note.recordLength, 1));
  if (note.recordLength != area.recordLength ||
      note.headerLength != static_cast<std::uint32_t>(table::headerLength(area)) ||
      note.nextRead - 1 + records > static_cast<std::uint64_t>(table::recordCount(call))) {
    reportCode(kFileRead);
    return false;
  }
  if (!note.memoUndo.empty()) {
    if (!isOpenFile(memo::memoFileOf(call))) {
      reportCode(kMemoRead);
      return false;
    }
    for (std::size_t at = 0; at + 12 <= note.memoUndo.size();) {
      const std::uint8_t* head = note.memoUndo.data() + at;
      const auto offset = static_cast<std::int64_t>(table::readU32LE(head) |
                                                    (static_cast<std::uint64_t>(table::readU32LE(head + 4)) << 32));
      const std::uint32_t length = table::readU32LE(head + 8);
      const bool fits = at + 12 + length <= note.memoUndo.size() && offset >= 0 &&
                        static_cast<std::uint64_t>(offset) + length <=
                            static_cast<std::uint64_t>(file::fileSizeOf(area.memoFile));
      if (!fits) {
        reportCode(kMemoRead);
        return false;
      }
      if (!writeMemoBytes(call, offset, head + 12, length)) return false;
      at += 12 + length;
    }
    if (!file::fileFlush(area.memoFile, false)) return false;
  }
  {
    TableBytes bytes(call);
    if (!bytes.ready()) return false;
    if (records > 0 && !bytes.write(note.nextRead, static_cast<std::uint32_t>(records), note.undo.data())) return false;
  }
  removePackNote(area.tablePath);
  return true;
}

}  // namespace qf::maintenance

namespace qf {

std::uint16_t QF_CALL dbfSetPassword(WORKAREA* wa, const char* password) {
  return runMethod(Slot::dbfSetPassword, wa,
                       [&](MethodCall& call) { return maintenance::setPassword(call, password); });
}

std::uint16_t QF_CALL dbfEncryptDbf(WORKAREA* wa) {
  return runMethod(Slot::dbfEncryptDbf, wa, [&](MethodCall& call) {
    return maintenance::convertTable(call, maintenance::Direction::encrypt);
  });
}

std::uint16_t QF_CALL dbfDecryptDbf(WORKAREA* wa) {
  return runMethod(Slot::dbfDecryptDbf, wa, [&](MethodCall& call) {
    return maintenance::convertTable(call, maintenance::Direction::decrypt);
  });
}

}  // namespace qf
