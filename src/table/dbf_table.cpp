/*
 * Opens a DBF table into a work area and closes it again. Opening settles the alias, opens the
 * file, reads the header and field descriptors into the area, allocates the record buffers, opens
 * a memo file where the version calls for one, counts the records and last attaches the structural
 * index. The new area hangs on the work area from the start, so a failure at a later step can give
 * up whatever has been gathered so far. Closing runs in the order orders, memo file, locks,
 * header, table file, memory, and carries on after an error so that the table is given up in any
 * case.
 */
#include "table/dbf_table.h"

#include <cstring>
#include <string>

#include "frame/driver_state.h"
#include "frame/host_memory.h"
#include "frame/write_refusal.h"
#include "platform/platform.h"
#include "table/cursor.h"
#include "table/dbf_header.h"
#include "file/file_names.h"
#include "file/file_object.h"
#include "table/locking.h"
#include "table/memo_hook_table.h"
#include "table/order_hook_table.h"
#include "table/query_hook_table.h"
#include "table/records.h"

namespace qf::table {

// The text is upper-cased before it is checked, so a refused alias comes back changed too.
std::uint16_t checkAlias(char* alias) {
  std::size_t length = std::strlen(alias);
  platform::upperText(alias, length);
  for (std::size_t i = 0; i < length; ++i) {
    if (!file::isNameCharacter(static_cast<unsigned char>(alias[i]))) return kAliasInvalid;
  }
  return 0;
}

// Only the first ten characters count, as many as an area stores: CUSTOMERS_A and CUSTOMERS_B both
// come down to CUSTOMERS_ and clash. The area being opened passes itself as `self`, since it is
// already attached to its work area by then.
bool aliasInUse(const TaskContext& task, const char* alias, const WORKAREA* self) {
  if (task.workAreaTable == nullptr) return false;
  for (int i = 0; i < kWorkAreaCount; ++i) {
    const WORKAREA* other = task.workAreaTable[i].area;
    if (other == nullptr || other == self || other->dbfArea == nullptr) continue;
    const char* used = other->dbfArea->alias;
    std::size_t n = std::strlen(alias) < 10 ? std::strlen(alias) : 10;
    if (strnlen(used, 10) != n) continue;
    bool same = true;
    for (std::size_t k = 0; same && k < n; ++k) {
      same = platform::upperChar(static_cast<unsigned char>(used[k])) ==
             platform::upperChar(static_cast<unsigned char>(alias[k]));
    }
    if (same) return true;
  }
  return false;
}

// Works from any stage of an open: a work area without a table is accepted, and the table file is
// closed only if it was opened. Files are closed before the area that holds their handles is
// released.
void abandonArea(WORKAREA* wa, TaskContext* task, bool freeWorkArea) {
  DbfArea* area = wa->dbfArea;
  if (area != nullptr) {
    forgetWriteRefusal(*area);
    if (isOpenFile(area->tableFile)) file::fileClose(area->tableFile);
    memoHooks.closeMemoFile(*area);
    releaseRecordBuffers(*area);
    hostRelease(area->fieldTable);
    hostRelease(area);
    wa->dbfArea = nullptr;
  }
  // Without the flag the work area lives on, empty, and the caller still owns it.
  if (!freeWorkArea) return;
  hostRelease(wa->resultValue);
  wa->resultValue = nullptr;
  // The task's table must not keep a pointer to the freed work area: aliasInUse follows every
  // entry that is not null.
  if (task != nullptr && task->workAreaTable != nullptr) {
    for (int i = 0; i < kWorkAreaCount; ++i) {
      if (task->workAreaTable[i].area == wa) task->workAreaTable[i] = WorkAreaEntry{0, nullptr};
    }
  }
  hostRelease(wa);
}

namespace {

// Reads and checks the header and the field descriptors; 0 or an error code.
std::uint16_t readTableLayout(DbfArea& area) {
  std::int64_t size = file::fileSizeOf(area.tableFile);
  if (file::readAt(area.tableFile, 0, area.header, kHeaderSize) != kHeaderSize) return kDbfFormat;
  std::int16_t length = headerLength(area);
  std::uint16_t storedRecordLength = readU16LE(area.header + 10);
  // The smallest header is 32 bytes and a terminator. The length is read as a signed number, so a
  // stored value above 32767 turns negative and is refused here as well.
  if (length < kHeaderSize + 1 || length > size) return kDbfFormat;
  std::uint8_t version = area.header[0];
  if (version == kVersionPlainEncrypted) {
    // After the header there may be whole records and at most one byte more, room for an
    // end-of-file mark. With a header of 97 and records of 20, a file of 298 bytes leaves 201,
    // remainder 1, and passes; 299 leaves remainder 2 and is refused. The length test comes first
    // because it also keeps a zero out of the division.
    if (storedRecordLength < 2 || (size - length) % storedRecordLength > 1) return kDbfFormat;
  } else if (version != kVersionPlain && version != kVersionMemo && version != kVersionMemoEncrypted) {
    return kDbfFormat;
  }
  if (storedRecordLength == 0) return kDbfFormat;

  auto* bytes = static_cast<std::uint8_t*>(hostAllocate(static_cast<std::size_t>(length)));
  if (bytes == nullptr) return kMemoryOrb;
  std::uint16_t error = 0;
  // From here errors are kept in a variable instead of returned, so that `bytes` is released in
  // one place below.
  if (file::readAt(area.tableFile, 0, bytes, static_cast<std::size_t>(length)) != length) error = kDbfFormat;
  // Descriptors end at the terminator; some writers leave room after it.
  int slots = length / kDescriptorSize - 1;
  // The division drops the terminator byte: a header of 97 bytes has 97 / 32 - 1 = 2 slots. The
  // slot limit also keeps the scan inside the buffer when no terminator is found.
  int count = 0;
  while (error == 0 && count < slots && bytes[kHeaderSize + count * kDescriptorSize] != kHeaderTerminator) ++count;
  if (error == 0 && count > 0) {
    // The table belongs to the area at once, so a later error leaves it for abandonArea to free.
    area.fieldTable = static_cast<FieldEntry*>(hostAllocate(sizeof(FieldEntry) * static_cast<std::size_t>(count)));
    if (area.fieldTable == nullptr) error = kMemoryOrb;
  }
  // Fields start at 1 because byte 0 of a record is the deletion mark. Fields of 10 and 8 bytes
  // get offsets 1 and 11, and the sum ends at 19, the record length the header must state.
  std::int32_t offset = 1;
  for (int i = 0; error == 0 && i < count; ++i) {
    FieldDescriptor descriptor = FieldDescriptor::decode(bytes + kHeaderSize + i * kDescriptorSize);
    FieldEntry& entry = area.fieldTable[i];
    std::memcpy(entry.name, descriptor.name, sizeof entry.name);
    platform::upperText(entry.name, strnlen(entry.name, 10));
    entry.type = descriptor.type;
    entry.length = descriptor.length;
    entry.decimals = descriptor.decimals;
    entry.offset = static_cast<std::uint16_t>(offset);
    offset += descriptor.length;
    // Tested after each field, so the next offset still fits the 16 bits it is stored in.
    if (offset > kMaxRecordLength) error = kRecordLengthTooLong;
  }
  hostRelease(bytes);
  if (error != 0) return error;
  // The fields must fill the record exactly, or every record would be misread.
  if (offset != storedRecordLength) return kDbfFormat;
  area.fieldCount = static_cast<std::uint16_t>(count);
  area.recordLength = static_cast<std::uint16_t>(offset);
  return 0;
}


// The structural index, the table's name with ".CDX": attached through the
// host when it opens. Orders that cannot follow the table's writes stop
// the writes, never the open (a table that cannot be opened cannot be
// checked or repaired either): an index that opens only for reading makes
// the table read-only; one that is missing (the header says there is one)
// or cannot be opened at all refuses writes until it is made again; a
// damaged one is taken care of by the order list. False only when the
// attach failed otherwise, after its report.
bool attachStructuralIndex(MethodCall& call, int mode) {
  DbfArea& area = *call.area;
  char indexPath[file::kPathCapacity];
  file::siblingPath(indexPath, area.tablePath, ".CDX");
  const std::string path = indexPath;
  // Opened only to find out which access is possible; the handle is closed again before the host
  // opens the index itself.
  FileObject* index = file::openFile(indexPath, mode);
  const bool exists = isOpenFile(index) || file::fileExistsNamed(indexPath);
  bool readOnlyIndex = false;
  // A second try makes sense only if the first one asked for writing.
  if (!isOpenFile(index) && exists && !area.readOnly) {
    index = file::openFile(indexPath, mode | kOpenReadOnly);
    readOnlyIndex = isOpenFile(index);
  }
  if (!isOpenFile(index)) {
    if (exists) {
      refuseWrites(area, {RefusalKind::indexUnavailable, path,
                          path + " (the structural index cannot be opened: in use by another process or refused;"
                                 " the table takes no writes until it is opened again with its index)"});
    } else if ((area.header[kStructuralIndexFlagByte] & 1) != 0) {
      refuseWrites(area, {RefusalKind::indexMissing, path,
                          path + " (the table's structural index is missing; the table takes no writes until"
                                 " CHECK REPAIR or INDEX ON ... TAG makes a new one)"});
    } else {
      // No index file, and the header does not claim one: nothing to attach.
      return true;
    }
    reportNotice(kFileOpen, writeRefusalOf(area)->reason.c_str());
    return true;
  }
  file::fileClose(index);
  if (readOnlyIndex) {
    refuseWrites(area, {RefusalKind::indexReadOnly, path,
                        path + " (the structural index is read-only, so the table is open read-only)"});
  }
  // A refusal by the host counts as a failure only if an error was reported during this call;
  // otherwise the table stays open.
  ReportScope attaching;
  if (!host()->openStructuralIndex(0) && attaching.failedHere()) return false;
  if (readOnlyIndex) reportNotice(kReadOnly, writeRefusalOf(area)->reason.c_str());
  return true;
}

}  // namespace

}  // namespace qf::table

namespace qf {

extern "C" {

std::uint16_t QF_CALL dbfOpen(WORKAREA* wa, DBOPENINFO* info) {
  return runMethod(Slot::dbfOpen, wa, [&](MethodCall& call) -> std::uint16_t {
    TaskContext* task = call.task;
    char alias[file::kPathCapacity] = {};
    if (info->alias != nullptr && info->alias[0] != '\0') {
      std::strncpy(alias, info->alias, sizeof alias - 1);
    } else {
      file::namePart(alias, info->fileName, false, false);
    }
    if (std::uint16_t error = table::checkAlias(alias)) {
      if (info->alias != nullptr) std::strcpy(info->alias, alias);
      info->areaNumber = 0;
      reportError(error, nullptr);
      return 0;
    }
    if (info->alias != nullptr) std::strcpy(info->alias, alias);

    // May free the work area, so each use returns straight away.
    auto fail = [&](std::uint16_t error, const char* text) -> std::uint16_t {
      table::abandonArea(wa, task, task->cleanupFlag != 0);
      info->areaNumber = 0;
      if (error == kMemoryOrb) reportCode(kMemoryOrb);
      else reportError(error, text);
      return 0;
    };

    auto* area = hostNew<DbfArea>();
    if (area == nullptr) return fail(kMemoryOrb, nullptr);
    forgetWriteRefusal(*area);
    wa->dbfArea = area;
    // Set before the first possible failure, because abandonArea tests the handle.
    area->tableFile = kNoFile;
    area->memoFile = kNoFile;
    if (table::aliasInUse(*task, alias, wa)) return fail(kAliasDuplicate, nullptr);
    std::memcpy(area->alias, alias, 10);
    area->alias[10] = '\0';

    file::defaultExtension(area->tablePath, info->fileName, ".DBF");
    area->shared = info->shared != 0;
    area->readOnly = info->readOnly != 0;
    int mode = kOpenSilent | (area->shared ? 0 : kOpenExclusive) | (area->readOnly ? kOpenReadOnly : 0);
    char fullPath[file::kPathCapacity];
    area->tableFile = file::openFile(area->tablePath, mode, fullPath);
    if (!isOpenFile(area->tableFile)) {
      return fail(kFileOpen, (std::string(info->fileName) + file::lastOpenRefusal()).c_str());
    }
    // A file not in direct mode is treated as unshared, and the lock routines then grant every
    // lock without touching the file.
    if (area->tableFile->mode != kDirectMode) area->shared = 0;
    file::setFirstPageFilter(area->tableFile, &table::refreshHeaderCount);
    // The full path replaces the given one; the index path is derived from it later.
    std::memcpy(area->tablePath, fullPath, sizeof area->tablePath);

    if (std::uint16_t error = table::readTableLayout(*area)) return fail(error, nullptr);
    // -1 is no lock, 0 the header lock, 1 the whole table.
    area->lockState = -1;
    table::placeUnpositioned(*area);
    area->controllingOrder = nullptr;
    area->controllingOrderNumber = 0;
    if (!table::allocateRecordBuffers(*area, area->recordLength)) return fail(kMemoryOrb, nullptr);
    // A lock wait finds the work area whose user it may ask through this number.
    task->currentArea = info->areaNumber;
    if (area->header[0] == table::kVersionMemo || area->header[0] == table::kVersionMemoEncrypted) {
      table::memoHooks.openMemoFile(call);
    }
    // Overwrites the count read from the file, so that it is not taken on trust.
    table::setCachedRecordCount(*area, -1);
    // The area did not exist when the call began; attachStructuralIndex reads it from here.
    call.area = area;
    table::recordCount(call);
    std::memcpy(task->scratchText, kDriverName, sizeof kDriverName);

    if (!table::attachStructuralIndex(call, mode)) {
      // Orders opened before the failure are closed while the area still exists. The error has
      // already been reported.
      table::orderHooks.closeAllOrders(call);
      table::abandonArea(wa, task, task->cleanupFlag != 0);
      info->areaNumber = 0;
      return 0;
    }
    return 1;
  });
}

std::uint16_t QF_CALL dbfClose(WORKAREA* wa) {
  return runMethod(Slot::dbfClose, wa, [&](MethodCall& call) -> std::uint16_t {
    DbfArea& area = *call.area;
    table::queryHooks.releaseParentRelations(wa);
    // The header below is written under the header lock of the scheme the
    // table was used with, not the one closing its orders leaves behind.
    table::KeptLockScheme scheme(*wa);
    std::uint16_t result = table::orderHooks.closeAllOrders(call) ? 1 : 0;
    scheme.reinstate();
    table::queryHooks.releaseAreaQueryState(area);
    table::memoHooks.closeMemoFile(area);
    // Gives up every lock of the table, the whole-table lock included, before the header lock is
    // taken on its own.
    if (table::releaseLock(call, -1) < 0) {
      reportCode(kFileUnlock);
      result = 0;
    }
    // Only a header write needs the header lock; without it the table is
    // still given up, with the lock error reported.
    bool writesHeader = !area.readOnly && area.recordTouched && result == 1;
    if (writesHeader && table::addLock(call, 0, false) != table::kLockGranted) {
      reportCode(kLockError);
      result = 0;
      writesHeader = false;
    }
    // Counted again after the header lock is taken, so that a header about to be written carries
    // the current number. Without a write this changes only the copy in memory.
    table::setCachedRecordCount(area, -1);
    table::recordCount(call);
    table::stampHeaderDate(area.header);
    if (writesHeader) {
      // Only the first 32 bytes are written; the field descriptors stay as they are on disk.
      if (file::writeAt(area.tableFile, 0, area.header, table::kHeaderSize) != table::kHeaderSize) {
        reportCode(kFileWrite);
        result = 0;
      }
    }
    // Returns 0 when the header lock is not held, so it needs no test of whether one was taken.
    if (table::releaseLock(call, 0) < 0) {
      reportCode(kFileUnlock);
      result = 0;
    }
    // Pages the cache still held are written back here: a failure loses them.
    if (file::fileClose(area.tableFile) < 0) {
      reportCode(kFileWrite);
      result = 0;
    }
    area.tableFile = kNoFile;
    table::releaseRecordBuffers(area);
    hostRelease(area.fieldTable);
    area.fieldTable = nullptr;
    forgetWriteRefusal(area);
    hostRelease(wa->dbfArea);
    // Marks the work area as empty, which frees the alias for other tables. The work area itself
    // is kept.
    wa->dbfArea = nullptr;
    return result;
  });
}

}  // extern "C"
}  // namespace qf
