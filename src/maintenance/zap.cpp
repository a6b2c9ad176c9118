// dbfZap: the table emptied (the file cut at its header and ended with the
// end-of-file byte), its orders rebuilt empty and its memo file replaced by
// an empty one. The memo file goes last: a stop before it leaves values no
// record refers to, never a record without its values.
#include <cstring>

#include "file/file_object.h"
#include "frame/prologue.h"
#include "maintenance/memo_compaction.h"
#include "maintenance/pack.h"
#include "maintenance/pack_note.h"
#include "table/cursor.h"
#include "table/dbf_header.h"
#include "table/records.h"

namespace qf::maintenance {

namespace {

std::uint16_t zap(MethodCall& call) {
  DbfArea& area = *call.area;
  if (!startExclusiveMaintenance(call)) return 0;
  const std::int64_t end = table::headerLength(area);
  const std::uint8_t eof = table::kEndOfFile;
  // Changes still pending belong to records that go.
  table::clearPending(area);
  if (!file::fileFlush(area.tableFile, true) || file::fileSeek(area.tableFile, end, 0) != end ||
      file::fileWrite(area.tableFile, nullptr, 0) != 0 || file::writeAt(area.tableFile, end, &eof, 1) != 1) {
    reportCode(kFileWrite);
    return 0;
  }
  // A stopped pack has nothing left to finish.
  removePackNote(area.tablePath);
  table::setCachedRecordCount(area, -1);
  std::uint16_t result = 1;
  if (call.wa->orderCount > 0) result = dbfOrderListRebuild(call.wa);
  table::setCachedRecordCount(area, -1);
  table::recordCount(call);
  area.headerHot = 1;
  if (table::writePending(call) <= 0 || !table::writeThrough(call)) return 0;
  table::placeOnPhantom(area, 0, true);
  if (hasMemoReferences(area) && !emptyMemoFile(call)) return 0;
  return result;
}

}  // namespace

}  // namespace qf::maintenance

namespace qf {

std::uint16_t QF_CALL dbfZap(WORKAREA* wa) {
  return runMethod(Slot::dbfZap, wa, [&](MethodCall& call) { return maintenance::zap(call); });
}

}  // namespace qf
