#include "maintenance/pack.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "build/external_sort.h"
#include "file/file_object.h"
#include "maintenance/encryption.h"
#include "maintenance/memo_compaction.h"
#include "maintenance/pack_progress.h"
#include "maintenance/pack_table_bytes.h"
#include "table/dbf_header.h"
#include "table/order_hook_table.h"
#include "table/records.h"

namespace qf::maintenance {

namespace {

// The transfer buffer: as large as the sort's memory, else two records.
std::vector<std::uint8_t> transferBuffer(std::uint32_t recordLength, std::uint32_t& records) {
  std::vector<std::uint8_t> buffer;
  records = static_cast<std::uint32_t>(build::sortArenaSize() / recordLength);
  try {
    if (records >= 1) buffer.resize(static_cast<std::size_t>(records) * recordLength);
  } catch (const std::bad_alloc&) {
    records = 0;
  }
  if (records < 1) {
    records = 2;
    buffer.assign(2u * recordLength, 0);
  }
  return buffer;
}

bool noteFitsTable(const PackNote& note, const DbfArea& area, std::uint32_t count) {
  if (note.headerLength != static_cast<std::uint32_t>(table::headerLength(area)) ||
      note.recordLength != area.recordLength) {
    return false;
  }
  if (note.phase == PackNote::Phase::memoSwitch) return count == note.recordCount;
  const bool slid = note.nextRead == note.recordCount + 1;
  // After the slide the file may already be cut after the packed records.
  const std::uint32_t undoRecords = static_cast<std::uint32_t>(note.undo.size() / area.recordLength);
  return slid ? count >= note.packed : count >= note.recordCount && note.nextRead + undoRecords <= count + 1;
}

// Slides the kept records of records note.nextRead..count down behind the
// note.packed final ones. False after a report.
bool slide(MethodCall& call, std::uint32_t count, PackNote& note, PercentProgress& progress) {
  DbfArea& area = *call.area;
  const std::uint32_t length = area.recordLength;
  TableBytes bytes(call);
  if (!bytes.ready()) return false;
  // A stopped chunk write is undone first: the records it overlapped get
  // their own bytes back, and the chunk is moved again.
  if (!note.undo.empty()) {
    if (!bytes.write(note.nextRead, static_cast<std::uint32_t>(note.undo.size() / length), note.undo.data())) {
      return false;
    }
    note.undo.clear();
  }
  std::uint32_t capacity = 0;
  std::vector<std::uint8_t> buffer = transferBuffer(length, capacity);
  std::uint32_t packed = note.packed;
  std::uint32_t next = note.nextRead;
  while (next <= count) {
    const std::uint32_t gap = next - 1 - packed;
    const std::uint32_t wanted = std::min({capacity, count - next + 1, std::max(gap, kMinimumSlideChunk)});
    const std::uint32_t got = bytes.read(next, wanted, buffer.data());
    if (got == 0) return false;
    std::uint32_t kept = 0;
    std::uint32_t firstDropped = got;
    for (std::uint32_t i = 0; i < got; ++i) {
      if (isKeptFlag(buffer[static_cast<std::size_t>(i) * length])) ++kept;
      else if (firstDropped == got) firstDropped = i;
    }
    if (gap == 0) {
      // Nothing has moved yet: the records before the first dropped one stay
      // where they are, and the chunk after it is read again.
      packed += firstDropped;
      next += std::min(got, firstDropped + 1);
    } else {
      if (kept > 0) {
        // The write reaches into the records not yet read: their bytes go
        // into the note first, so that a stop in the middle can undo it.
        const std::uint32_t overlap = packed + kept > next - 1 ? packed + kept - (next - 1) : 0;
        note.packed = packed;
        note.nextRead = next;
        note.undo.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(overlap) * length);
        if (!writePackNote(area.tablePath, note)) {
          reportCode(kFileWrite);
          return false;
        }
        std::uint32_t to = 0;
        for (std::uint32_t i = 0; i < got; ++i) {
          std::uint8_t* record = buffer.data() + static_cast<std::size_t>(i) * length;
          if (!isKeptFlag(record[0])) continue;
          if (to != i) std::copy(record, record + length, buffer.data() + static_cast<std::size_t>(to) * length);
          ++to;
        }
        if (!bytes.write(packed + 1, kept, buffer.data())) return false;
        packed += kept;
      }
      next += got;
    }
    progress.at(next - 1, count);
  }
  progress.finish();
  note.packed = packed;
  note.nextRead = count + 1;
  note.undo.clear();
  return true;
}

// Cuts the file after the packed records and ends it with the end-of-file
// byte; the header's count follows. False after a report.
bool cutAfter(MethodCall& call, std::uint32_t packed) {
  DbfArea& area = *call.area;
  const std::int64_t end = table::headerLength(area) + static_cast<std::int64_t>(packed) * area.recordLength;
  const std::uint8_t eof = table::kEndOfFile;
  if (file::fileSeek(area.tableFile, end, 0) != end || file::fileWrite(area.tableFile, nullptr, 0) != 0 ||
      file::writeAt(area.tableFile, end, &eof, 1) != 1) {
    reportCode(kFileWrite);
    return false;
  }
  table::setCachedRecordCount(area, static_cast<std::int32_t>(packed));
  area.headerHot = 1;
  return table::writePendingHeader(call) > 0 && file::fileFlush(area.tableFile, false);
}

std::uint16_t pack(MethodCall& call) {
  DbfArea& area = *call.area;
  if (!startExclusiveMaintenance(call)) return 0;
  table::setCachedRecordCount(area, -1);
  const auto count = static_cast<std::uint32_t>(table::recordCount(call));
  PackNote note;
  NoteState state = readPackNote(area.tablePath, note);
  if (state == NoteState::found && note.phase == PackNote::Phase::conversion) {
    // A conversion stopped in the middle of a chunk: the chunk goes back to
    // how it was first, so that the records the pack moves are whole.
    if (!undoStoppedConversion(call, note)) return 0;
    state = NoteState::none;
    note = PackNote{};
  }
  const bool resuming = state == NoteState::found && noteFitsTable(note, area, count);
  if (state == NoteState::found && !resuming && note.phase == PackNote::Phase::memoSwitch) {
    // Its list of moved references is the only way back to the values of
    // the records already switched: it is never dropped. The table changed
    // since the stop; CHECK says so, and nothing is touched.
    reportCode(kMemoRead);
    return 0;
  }
  if (!resuming) {
    // A note that does not describe this table any more has nothing to finish.
    if (state != NoteState::none) removePackNote(area.tablePath);
    if (count == 0) return 1;
    note = PackNote{};
    note.headerLength = static_cast<std::uint32_t>(table::headerLength(area));
    note.recordLength = area.recordLength;
    note.recordCount = count;
  }
  PercentProgress progress(*call.task);
  std::uint32_t packed = note.packed;
  if (note.phase == PackNote::Phase::slide) {
    if (!slide(call, count, note, progress)) return 0;
    packed = note.packed;
    // Once the note says the slide is done, cutting the file loses nothing.
    if (packed < count && !writePackNote(area.tablePath, note)) {
      reportCode(kFileWrite);
      return 0;
    }
    if (!cutAfter(call, packed)) return 0;
  }
  std::uint16_t result = 1;
  if (call.wa->orderCount > 0) result = dbfOrderListRebuild(call.wa);
  table::setCachedRecordCount(area, -1);
  table::recordCount(call);
  area.headerHot = 1;
  if (table::writePendingHeader(call) <= 0) return 0;
  const bool memoDone = note.phase == PackNote::Phase::memoSwitch ? finishMemoSwitch(call, note)
                                                                  : compactMemo(call, packed, note, progress);
  if (!memoDone) return 0;
  removePackNote(area.tablePath);
  dbfGoTop(call.wa);
  return result;
}

}  // namespace

bool startExclusiveMaintenance(MethodCall& call) {
  if (call.area->shared) {
    reportCode(kNeedExclusive);
    return false;
  }
  table::orderHooks.resetOrderCaches(call);
  return true;
}

std::string describeStoppedPack(const DbfArea& area) {
  PackNote note;
  switch (readPackNote(area.tablePath, note)) {
    case NoteState::none:
      return "";
    case NoteState::damaged:
      return "a pack of this table was stopped, and its note " + packNotePath(area.tablePath) +
             " cannot be read; PACK packs the table again";
    case NoteState::found:
      break;
  }
  if (note.phase == PackNote::Phase::conversion) {
    return "an encryption or decryption of this table was stopped while it converted records " +
           std::to_string(note.nextRead) + " to " +
           std::to_string(note.nextRead - 1 + note.undo.size() / std::max<std::uint32_t>(note.recordLength, 1)) +
           " (the note keeps them as they were); run ENCRYPT or DECRYPT again under the same password to finish it";
  }
  if (note.phase == PackNote::Phase::memoSwitch) {
    return "a pack of this table was stopped while its memo references moved to the compacted memo file " +
           compactedMemoPath(area.tablePath) + "; run PACK to finish it";
  }
  if (note.nextRead > note.recordCount) {
    return "a pack of this table was stopped after its records were moved: records " +
           std::to_string(note.packed + 1) + " to " + std::to_string(note.recordCount) +
           " are copies of kept records or deleted ones; run PACK to finish it";
  }
  std::string text = "a pack of this table was stopped in the middle: records 1 to " + std::to_string(note.packed) +
                     " are packed, records " + std::to_string(note.packed + 1) + " to " +
                     std::to_string(note.nextRead - 1) +
                     " are copies of records present again later or deleted ones";
  if (!note.undo.empty()) {
    text += ", and the " + std::to_string(note.undo.size() / std::max<std::uint32_t>(note.recordLength, 1)) +
            " records from " + std::to_string(note.nextRead) + " on may be overwritten (the note keeps them)";
  }
  return text + "; run PACK to finish it before anything else";
}

}  // namespace qf::maintenance

namespace qf {

std::uint16_t QF_CALL dbfPack(WORKAREA* wa) {
  return runMethod(Slot::dbfPack, wa, [&](MethodCall& call) { return maintenance::pack(call); });
}

}  // namespace qf
