/*
 * Carries records between the table file and the area's buffers, and ties each change to the
 * locks, the index keys and the query bits that depend on it. An edit alters only the record
 * buffer and marks it hot; the write comes later, when the area moves on or is flushed, and passes
 * through writePending, which sends the header before the record. An append writes its record at
 * once, but a blank one keeps its index keys owed, with newRecord set, until its next write. The
 * record buffer holds the readable form and takes the stored form just for the length of a write.
 * The exported functions at the end wrap these routines in runMethod.
 */
#include "table/records.h"

#include <cstring>

#include "frame/driver_state.h"
#include "frame/host_memory.h"
#include "platform/platform.h"
#include "table/cipher_hook_table.h"
#include "table/cursor.h"
#include "table/dbf_header.h"
#include "file/file_object.h"
#include "table/locking.h"
#include "table/memo_hook_table.h"
#include "table/order_hook_table.h"
#include "table/query_hook_table.h"

namespace qf::table {

namespace {

// Record 1 starts right after the header: with a header of 296 bytes and records of 50, record 3
// starts at 296 + 2 * 50 = 396. The cast comes before the product, so large tables do not overflow
// 32 bits.
std::int64_t recordOffset(const DbfArea& area, std::int32_t number) {
  return headerLength(area) + static_cast<std::int64_t>(number - 1) * area.recordLength;
}

// The first byte of a record carries two facts at once: ' ' and '*' are live and deleted in plain
// form, 'E' and 'D' the same for a ciphered record.
bool isEncryptedFlag(std::uint8_t flag) { return flag == 'E' || flag == 'D'; }
bool isDeletedFlag(std::uint8_t flag) { return flag == '*' || flag == 'D'; }

void blankBuffer(DbfArea& area) { std::memset(area.recordBuffer, ' ', area.recordLength); }

// A new record: blanks, but zeros in binary variable fields, which other
// readers refuse when they hold blanks.
void fillNewRecord(DbfArea& area) {
  blankBuffer(area);
  for (std::uint16_t i = 0; i < area.fieldCount; ++i) {
    const FieldEntry& field = area.fieldTable[i];
    if (isBinaryVariableField(field)) std::memset(area.recordBuffer + field.offset, 0, field.length);
  }
}

// Converts a record to its stored form (OEM text, ciphered, normalised
// deletion byte) and back.
void toStoredForm(MethodCall& call, std::uint8_t* record, bool convertText) {
  // Works in place, so a caller that still needs the buffer must run fromStoredForm afterwards
  // with the same convertText. Text is converted before it is ciphered, and the way back undoes
  // the two steps in reverse order.
  DbfArea& area = *call.area;
  if (convertText && area.oemKeys) {
    platform::ansiToOem(reinterpret_cast<char*>(record), reinterpret_cast<char*>(record), area.recordLength);
  }
  // Read before the byte is rewritten and the cipher runs. Whatever is neither '*' nor 'D' counts
  // as live, so an odd flag is stored as ' ' or 'E'.
  bool deleted = isDeletedFlag(record[0]);
  if (call.wa->passwordSet) {
    record[0] = deleted ? 'D' : 'E';
    cipherHooks.encryptRecord(*call.wa, record, area.recordLength);
  } else {
    record[0] = deleted ? '*' : ' ';
  }
}

void fromStoredForm(MethodCall& call, std::uint8_t* record, bool convertText) {
  DbfArea& area = *call.area;
  // Both the password and the flag are asked: a record with a plain flag in a table with a
  // password is taken as it stands, not deciphered.
  if (call.wa->passwordSet && isEncryptedFlag(record[0])) {
    cipherHooks.decryptRecord(*call.wa, record, area.recordLength);
  }
  if (convertText && area.oemKeys) {
    platform::oemToAnsi(reinterpret_cast<char*>(record), reinterpret_cast<char*>(record), area.recordLength);
  }
}

bool hasOrders(const MethodCall& call) { return call.wa->orderCount > 0; }

void callHostBeforeWrite(MethodCall& call) {
  if (call.wa->interactive) host()->beforeFlush();
}

int writeRecord(MethodCall& call, std::int32_t number);

}  // namespace

// One block serves the three buffers. For a length of 10 the stride is 11 and the block 33 bytes,
// with zeros at 10, 21 and 32. The byte after the record buffer is also needed by appendRecord,
// which puts the end-of-file mark there.
bool allocateRecordBuffers(DbfArea& area, std::uint16_t length) {
  // Each buffer is followed by its own terminating zero.
  std::size_t stride = static_cast<std::size_t>(length) + 1;
  auto* block = static_cast<std::uint8_t*>(hostAllocate(3 * stride));
  if (block == nullptr) return false;
  std::memset(block, ' ', 3 * stride);
  area.compareRecord = block;
  area.recordBuffer = block + stride;
  area.lastReadRecord = block + 2 * stride;
  for (std::size_t i = 1; i <= 3; ++i) block[i * stride - 1] = 0;
  return true;
}

void releaseRecordBuffers(DbfArea& area) {
  // compareRecord is the start of the shared block, so this one release frees the three buffers;
  // the other two pointers must not be released themselves.
  hostRelease(area.compareRecord);
  area.compareRecord = area.recordBuffer = area.lastReadRecord = nullptr;
}

std::int32_t recordCount(MethodCall& call) {
  DbfArea& area = *call.area;
  std::int32_t cached = cachedRecordCount(area);
  // A negative cached count means unknown. In a shared table another process may have appended, so
  // the file size is asked on each call.
  if (cached >= 0 && !area.shared) return cached;
  std::int64_t size = file::fileSizeOf(area.tableFile);
  std::int64_t count = 0;
  // The division drops the end-of-file mark and a partly written last record: a size of 497 with a
  // header of 296 and records of 50 gives 201 / 50 = 4.
  if (area.recordLength > 0 && size > headerLength(area)) count = (size - headerLength(area)) / area.recordLength;
  if (count > 0x7FFFFFFF) count = 0x7FFFFFFF;
  setCachedRecordCount(area, static_cast<std::int32_t>(count));
  return static_cast<std::int32_t>(count);
}

int readRecord(MethodCall& call, std::int32_t number) {
  DbfArea& area = *call.area;
  // The phantom record has no bytes in the file. The buffer is taken as it is and becomes the last
  // read image, and the call succeeds.
  if (area.eofFlag) {
    std::memcpy(area.lastReadRecord, area.recordBuffer, area.recordLength);
    return 1;
  }
  markLoaded(area, number);
  std::int64_t got = number >= 1 ? file::readAt(area.tableFile, recordOffset(area, number), area.recordBuffer,
                                                 area.recordLength)
                                 : -1;
  // A short read counts as a failure too, which covers a number past the end of the file; a number
  // below 1 arrives here as -1 without touching the file.
  if (got != area.recordLength) {
    reportCode(kFileRead);
    return 0;
  }
  fromStoredForm(call, area.recordBuffer, true);
  std::memcpy(area.lastReadRecord, area.recordBuffer, area.recordLength);
  return 1;
}

void goEnd(MethodCall& call, bool nothingVisible) {
  DbfArea& area = *call.area;
  std::int32_t count = recordCount(call);
  placeOnPhantom(area, count, count == 0 || nothingVisible);
  area.foundFlag = 0;
}

int goRecord(MethodCall& call, std::int32_t number) {
  DbfArea& area = *call.area;
  // Pending changes are written before the buffer is given to another record,
  // the phantom one included, so that they are neither lost nor misplaced.
  if (area.recordHot || area.headerHot) writePending(call);
  // Zero and numbers past the count lead to the phantom record and return 0 without a report,
  // while a failed read below returns 0 after one.
  std::int32_t count = recordCount(call);
  if (number <= 0 || number > count) {
    placeOnPhantom(area, count, count == 0);
    return 0;
  }
  placeOnRecord(area, number);
  int result = readRecord(call, number);
  // The cached order position belongs to the record just left, so it goes before the order is
  // placed on the new key. After a failed read the buffer has no key to look for.
  orderHooks.resetOrderCaches(call);
  if (area.controllingOrder != nullptr && result > 0) orderHooks.positionOrderOnRecord(call);
  return result;
}

void markHot(MethodCall& call) {
  DbfArea& area = *call.area;
  // The phantom record is not made hot, since it has no place in the file to be written to.
  if (!area.eofFlag) area.recordHot = 1;
  if (!area.recordLoaded) readRecord(call, area.recordNumber);
  area.recordTouched = 1;
  if (area.activeBitmap != nullptr && area.queryExpression != nullptr) queryHooks.updateQueryBits(call);
  orderHooks.discardScopeCaches(call);
}

namespace {

int writeHeader(MethodCall& call) {
  DbfArea& area = *call.area;
  // Dropping the cached count makes recordCount work it out from the file size again before the
  // header goes out.
  setCachedRecordCount(area, -1);
  recordCount(call);
  stampHeaderDate(area.header);
  if (addLock(call, 0, false) != kLockGranted) {
    // Nothing written: the close of a touched table writes the header again.
    area.headerHot = 0;
    reportCode(kLockError);
    return 0;
  }
  int result = 1;
  if (file::writeAt(area.tableFile, 0, area.header, kHeaderSize) != kHeaderSize) {
    reportCode(kFileWrite);
    result = 0;
  }
  area.headerHot = 0;
  releaseLock(call, 0);
  return result;
}

int writeRecord(MethodCall& call, std::int32_t number) {
  DbfArea& area = *call.area;
  if (number < 1) return appendRecord(call, true);
  clearPending(area);
  if (area.readOnly) {
    reportError(kReadOnly, nullptr);
    return 0;
  }
  if (addLock(call, number, false) != kLockGranted) {
    reportCode(kWriteLocked);
    return 0;
  }
  if (hasOrders(call)) {
    // updateKeys needs the record as the indexes know it. For an existing record that is what the
    // file holds now, read under the lock because another process may have changed it since it was
    // loaded. For a fresh append it is the image appendRecord left in lastReadRecord.
    if (area.newRecord == 0) {
      if (file::readAt(area.tableFile, recordOffset(area, number), area.compareRecord, area.recordLength) !=
          area.recordLength) {
        reportCode(kFileRead);
        return 0;
      }
      fromStoredForm(call, area.compareRecord, true);
      // Nothing differs from the file, so neither the record nor a key is written and the lock is
      // given up.
      if (std::memcmp(area.compareRecord, area.recordBuffer, area.recordLength) == 0) {
        if (area.singleLock != 0) releaseLock(call, area.singleLock);
        return 1;
      }
    } else {
      std::memcpy(area.compareRecord, area.lastReadRecord, area.recordLength);
    }
  }
  // Every index lock first: a record that could not have its keys is not written.
  const bool keyed = hasOrders(call);
  if (keyed && !orderHooks.holdIndexesForWrite(call)) {
    if (area.singleLock != 0 && area.newRecord == 0) releaseLock(call, area.singleLock);
    return 0;
  }
  toStoredForm(call, area.recordBuffer, true);
  bool written = file::writeAt(area.tableFile, recordOffset(area, number), area.recordBuffer, area.recordLength) ==
                 area.recordLength;
  // Turned back before the outcome is looked at, so the buffer is readable after a failed write as
  // well.
  fromStoredForm(call, area.recordBuffer, true);
  if (!written) {
    if (keyed) orderHooks.releaseIndexesHeldForWrite(call);
    reportCode(kFileWrite);
    return 0;
  }
  area.recordNumber = number;
  std::memcpy(area.lastReadRecord, area.recordBuffer, area.recordLength);
  // The query's bit follows what the record now holds.
  if (area.activeBitmap != nullptr && area.queryExpression != nullptr) queryHooks.updateQueryBits(call);
  // The record stays locked while its keys move: another writer of it in
  // between would take out keys this pass has not put in yet. The keys of
  // a blank append are added once, whatever the pass met.
  const bool appended = area.newRecord != 0;
  // updateKeys runs while newRecord is still set; it is cleared straight after, which is why
  // `appended` was saved first.
  bool keysKept = orderHooks.updateKeys(call);
  area.newRecord = 0;
  int result = keysKept ? 1 : 0;
  // Only an edit gives up its lock here; a record just appended stays locked by this area. A
  // failed release turns the result to -1, which writePending passes on as 0.
  if (!appended && area.singleLock != 0 && releaseLock(call, area.singleLock) < 0) {
    reportCode(kFileUnlock);
    result = -1;
  }
  return result;
}

}  // namespace

int writePendingHeader(MethodCall& call) {
  DbfArea& area = *call.area;
  // A read-only table counts as success and its header flag is left as it is.
  if (!area.headerHot || area.readOnly) return 1;
  return writeHeader(call);
}

int writePending(MethodCall& call) {
  DbfArea& area = *call.area;
  // A header that cannot be written stops the call before the record, which then stays hot.
  if (area.headerHot && !area.readOnly) {
    if (!writeHeader(call)) return 0;
  }
  if (area.recordHot && !area.readOnly) {
    if (area.recordNumber <= 0) {
      // Cleared before the report, so the next flush does not meet the same impossible write
      // again.
      area.recordHot = 0;
      reportCode(kWriteInvalidRecord);
      return 0;
    }
    return writeRecord(call, area.recordNumber) > 0 ? 1 : 0;
  }
  clearPending(area);
  return 1;
}

int flushPending(MethodCall& call) {
  // The host is told even when nothing is pending, so its notice must not be read as a sign that a
  // write follows.
  callHostBeforeWrite(call);
  if (call.area->recordHot || call.area->headerHot) return writePending(call);
  return 1;
}

bool writeThrough(MethodCall& call) {
  DbfArea& area = *call.area;
  // Memo values first: a record on disk must never point at blocks that are not.
  if (isOpenFile(area.memoFile) && !file::fileFlush(area.memoFile, false)) return false;
  return file::fileFlush(area.tableFile, false);
}

int appendRecord(MethodCall& call, bool keepValues) {
  DbfArea& area = *call.area;
  if (keepValues) {
    for (std::uint16_t i = 0; i < area.fieldCount; ++i) {
      const FieldEntry& field = area.fieldTable[i];
      if (field.type == 'M') std::memset(area.recordBuffer + field.offset, ' ', field.length);
    }
    memoHooks.emptySharedParts(area);
  } else {
    fillNewRecord(area);
  }
  area.eofFlag = 0;
  area.bofFlag = 0;
  // An earlier blank append may still be owed its keys. It is made hot and written while
  // recordNumber still names it, which puts those keys in; without orders nothing is owed and the
  // mark is simply dropped.
  if (area.newRecord != 0 && hasOrders(call)) {
    area.recordHot = 1;
    writePending(call);
  } else {
    clearPending(area);
    area.newRecord = 0;
  }
  // Gives up the header and record locks and leaves the area on the phantom record. It reports
  // nothing: the caller does, unless the failing hook already has.
  auto failAppend = [&] {
    releaseLock(call, 0);
    if (area.singleLock != 0) releaseLock(call, area.singleLock);
    goEnd(call);
  };
  bool shared = area.shared != 0;
  // The header lock keeps appenders apart from the count to the header write, so it is taken
  // before the count is read.
  if (shared && addLock(call, 0, false) != kLockGranted) {
    goEnd(call);
    reportCode(kLockError);
    return 0;
  }
  setCachedRecordCount(area, -1);
  std::int32_t number = recordCount(call) + 1;
  area.recordNumber = number;
  if (shared) {
    // The number holds only if the count is unchanged once its lock is granted. With 10 records,
    // 11 is locked; if the count has become 11 meanwhile, 12 is tried, and 12 == 11 + 1 ends the
    // loop.
    for (;;) {
      if (addLock(call, number, false) != kLockGranted) {
        failAppend();
        reportCode(kLockError);
        return 0;
      }
      std::int32_t count = recordCount(call);
      if (number == count + 1) break;
      number = count + 1;  // another process appended meanwhile
    }
    area.recordNumber = number;
  }
  // The index locks before the record exists: a record that could not have
  // its keys is not appended.
  const bool keyed = keepValues && hasOrders(call);
  if (keyed && !orderHooks.holdIndexesForWrite(call)) {
    failAppend();
    return 0;
  }
  // The buffer's terminating zero lends its place to the end-of-file mark, so record and mark go
  // out in one write over the old mark. The conversions cover recordLength bytes and leave the
  // mark alone; the zero is put back below.
  area.recordBuffer[area.recordLength] = kEndOfFile;
  toStoredForm(call, area.recordBuffer, keepValues);
  bool written = file::writeAt(area.tableFile, recordOffset(area, number), area.recordBuffer,
                                area.recordLength + 1u) == area.recordLength + 1;
  fromStoredForm(call, area.recordBuffer, keepValues);
  area.recordBuffer[area.recordLength] = 0;
  if (!written) {
    if (keyed) orderHooks.releaseIndexesHeldForWrite(call);
    failAppend();
    reportCode(kFileWrite);
    return 0;
  }
  setCachedRecordCount(area, number);
  // A key that could not be inserted is reported, but the record is already in the file and the
  // append goes on.
  if (keyed && !orderHooks.insertKeysOfNewRecord(call)) reportError(kOrderKeyInsert, nullptr);
  if (area.activeBitmap != nullptr && area.queryExpression != nullptr) queryHooks.updateQueryBits(call);
  // For a blank append this is the old image that writeRecord later compares with when it updates
  // the keys.
  std::memcpy(area.lastReadRecord, area.recordBuffer, area.recordLength);
  if (!keepValues) {
    area.newRecord = number;
    area.recordLoaded = 1;
  } else if (area.activeBitmap != nullptr) {
    markHot(call);
  }
  // The record has just been written, so the flag markHot may have set is taken back; otherwise
  // writePending below would write it a second time.
  area.recordHot = 0;
  area.recordTouched = 1;
  area.headerHot = 1;
  int result = 1;
  // With headerHot set and recordHot clear this writes the header alone, and writeHeader's release
  // also ends the header lock held since the count.
  if (shared) result = writePending(call);
  if (result > 0) {
    // Set only after the header write, so that the next flush takes the blank record through
    // writeRecord and adds its keys even if no field was changed.
    if (area.newRecord != 0) area.recordHot = 1;
  } else {
    goEnd(call);
  }
  return result;
}

}  // namespace qf::table

namespace qf {

extern "C" {

std::uint16_t QF_CALL dbfGo(WORKAREA* wa, std::uint32_t record) {
  return runMethod(Slot::dbfGo, wa, [&](MethodCall& call) {
    // Numbers above the signed range become 0 and so lead to the phantom record, instead of
    // turning negative in the cast.
    std::int32_t number = record > 0x7FFFFFFFu ? 0 : static_cast<std::int32_t>(record);
    return table::goRecord(call, number);
  });
}

std::uint16_t QF_CALL dbfGoHot(WORKAREA* wa) {
  return runMethod(Slot::dbfGoHot, wa, [&](MethodCall& call) {
    if (call.area == nullptr || !isOpenFile(call.area->tableFile)) {
      reportError(kInvalidWorkArea, nullptr);
      return 0;
    }
    table::markHot(call);
    return 1;
  });
}

std::uint16_t QF_CALL dbfGoCold(WORKAREA* wa) {
  return runMethod(Slot::dbfGoCold, wa, [&](MethodCall& call) {
    if (call.area == nullptr) {
      reportError(kInvalidWorkArea, nullptr);
      return 0;
    }
    // Drops the pending state without writing; the edited bytes in the record buffer are not put
    // back.
    table::clearPending(*call.area);
    return 1;
  });
}

std::uint16_t QF_CALL dbfFlush(WORKAREA* wa) {
  return runMethod(Slot::dbfFlush, wa, [&](MethodCall& call) {
    // Without an open table there is nothing to flush, which counts as success.
    if (call.area == nullptr || !isOpenFile(call.area->tableFile)) return 1;
    if (!table::flushPending(call)) return 0;
    // Index pages an exclusive table kept cached go out with the records.
    if (!table::orderHooks.flushOrders(call)) return 0;
    return table::writeThrough(call) ? 1 : 0;
  });
}

std::uint16_t QF_CALL dbfAppend(WORKAREA* wa, std::uint16_t keepValues) {
  return runMethod(Slot::dbfAppend, wa, [&](MethodCall& call) {
    // A blank append is about to overwrite the buffer, so pending changes must go out first. An
    // append that keeps values needs this only when the record is hot; otherwise just the host's
    // notice is given, once per appendNotify.
    if (keepValues == 0 || call.area->recordHot) {
      if (!table::flushPending(call)) return 0;
    } else if (wa->interactive && wa->appendNotify) {
      host()->beforeFlush();
      wa->appendNotify = 0;
    }
    return table::appendRecord(call, keepValues != 0);
  });
}

std::uint16_t QF_CALL dbfDelete(WORKAREA* wa) {
  return runMethod(Slot::dbfDelete, wa, [&](MethodCall& call) {
    std::uint8_t& flag = call.area->recordBuffer[0];
    // Changes the flag in the buffer alone, keeping the ciphered or plain kind; markHot leaves the
    // write to a later flush. A record already deleted keeps its flag but is marked hot all the
    // same.
    if (flag == ' ') flag = '*';
    else if (flag == 'E') flag = 'D';
    table::markHot(call);
    return 1;
  });
}

std::uint16_t QF_CALL dbfRecall(WORKAREA* wa) {
  return runMethod(Slot::dbfRecall, wa, [&](MethodCall& call) {
    std::uint8_t& flag = call.area->recordBuffer[0];
    if (flag == '*') flag = ' ';
    else if (flag == 'D') flag = 'E';
    table::markHot(call);
    return 1;
  });
}

std::uint16_t QF_CALL dbfDeleted(WORKAREA* wa, std::uint16_t* out) {
  return runMethod(Slot::dbfDeleted, wa, [&](MethodCall& call) {
    // Taken from the buffer, so a deletion not yet written already shows.
    std::uint8_t flag = call.area->recordBuffer[0];
    *out = (flag == '*' || flag == 'D') ? 1 : 0;
    return 1;
  });
}

std::uint16_t QF_CALL dbfPutRec(WORKAREA* wa, const std::uint8_t* record) {
  return runMethod(Slot::dbfPutRec, wa, [&](MethodCall& call) {
    if (call.area->recordNumber < 1 || call.area->eofFlag) {
      reportError(kInvalidRecordNumber, nullptr);
      return 0;
    }
    // A whole record put over a blank append whose keys are still to be
    // added replaces it unwritten: the record's keys then go in once, at
    // its write, instead of the blank record's keys in and out again. The
    // blank record is on disk since the append.
    DbfArea& area = *call.area;
    const bool overBlankAppend = area.newRecord != 0 && area.newRecord == area.recordNumber && area.recordHot != 0;
    if (!overBlankAppend && !table::flushPending(call)) return 0;
    // The caller's record must hold recordLength bytes in the readable form, deletion byte first.
    std::memcpy(area.recordBuffer, record, area.recordLength);
    table::markHot(call);
    return 1;
  });
}

std::uint16_t QF_CALL dbfRecCount(WORKAREA* wa, std::int32_t* out) {
  return runMethod(Slot::dbfRecCount, wa, [&](MethodCall& call) {
    *out = table::recordCount(call);
    return 1;
  });
}

}  // extern "C"
}  // namespace qf
