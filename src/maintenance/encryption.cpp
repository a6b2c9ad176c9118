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

// `length` stored bytes at `offset` of the memo file ciphered in place.
bool convertStoredText(MethodCall& call, Direction direction, std::int64_t offset, std::uint64_t length) {
  FileObject* file = call.area->memoFile;
  if (length == 0) return true;
  if (offset < 0 || static_cast<std::uint64_t>(offset) + length > static_cast<std::uint64_t>(file::fileSizeOf(file))) {
    reportCode(kMemoRead);
    return false;
  }
  std::vector<std::uint8_t> text(static_cast<std::size_t>(length));
  if (file::readAt(file, offset, text.data(), text.size()) != static_cast<std::int64_t>(text.size())) {
    reportCode(kMemoRead);
    return false;
  }
  cipher(*call.wa, direction, text.data(), text.size());
  if (file::writeAt(file, offset, text.data(), text.size()) != static_cast<std::int64_t>(text.size())) {
    reportCode(kFileWrite);
    return false;
  }
  return true;
}

// The memo texts of one record (its plain bytes); pictures and blobs stay.
bool convertMemoTexts(MethodCall& call, Direction direction, std::uint8_t* record) {
  DbfArea& area = *call.area;
  for (std::uint16_t i = 0; i < area.fieldCount; ++i) {
    const FieldEntry& field = area.fieldTable[i];
    if (field.type == 'M') {
      const std::uint32_t block = memo::blockNumberOf({record + field.offset, field.length});
      memo::LocatedValue value;
      if (block == 0 || !memo::locateValue(call, block, value)) continue;
      if (value.kind() != memo::ValueKind::text) continue;
      if (!convertStoredText(call, direction, value.dataOffset(), value.header.length)) return false;
    } else if (field.type == 'V') {
      const memo::VariableMemoPart part = memo::variableMemoPartOf(field, record);
      if (!part.text || part.bytes == 0 || !isOpenFile(area.memoFile)) continue;
      const auto offset = static_cast<std::int64_t>(part.block) * memo::blockSizeOf(area);
      if (!convertStoredText(call, direction, offset, part.bytes)) return false;
    }
  }
  return true;
}

// Converts every record that is not yet in the wanted form. False after a report.
bool convertRecords(MethodCall& call, Direction direction, std::uint32_t count, bool memoTexts) {
  DbfArea& area = *call.area;
  const WORKAREA& wa = *call.wa;
  if (memoTexts) memo::memoFileOf(call);
  memoTexts = memoTexts && isOpenFile(area.memoFile);
  PercentProgress progress(*call.task);
  TableBytes bytes(call);
  if (!bytes.ready()) return false;
  RecordChunks chunks(call, bytes, count);
  while (chunks.next()) {
    bool changed = false;
    for (std::uint32_t i = 0; i < chunks.size(); ++i) {
      std::uint8_t* record = chunks.record(i);
      const bool ciphered = isCiphered(record[0]);
      progress.at(chunks.first() + i, count);
      if (ciphered == (direction == Direction::encrypt)) continue;  // already in the wanted form
      const bool deleted = isDeleted(record[0]);
      if (direction == Direction::encrypt) {
        if (memoTexts && !convertMemoTexts(call, direction, record)) return false;
        record[0] = deleted ? 'D' : 'E';
        encryptRecord(wa, record, area.recordLength);
      } else {
        decryptRecord(wa, record, area.recordLength);
        if (memoTexts && !convertMemoTexts(call, direction, record)) return false;
        // Plain flags: other readers know "*", and a key set later must not
        // decipher plain bytes.
        record[0] = deleted ? '*' : ' ';
      }
      changed = true;
    }
    // The texts reach the disk before the records that say how to read them.
    if (memoTexts && !file::fileFlush(area.memoFile, false)) return false;
    if (changed && !chunks.writeBack()) return false;
  }
  if (chunks.failed()) return false;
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
