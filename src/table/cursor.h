// Where an area's cursor stands and what it has pending: the flags BOF, EOF,
// record loaded, record hot and header hot change only through these
// routines (and markHot, appendRecord and the write routine of records.cpp),
// so that every combination the methods leave behind is one of a few named
// states, the ones the sanitizer build checks after every method.
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/records.h"

namespace qf::table {

// Just opened or created: no record read yet, at the end until the host
// positions the area.
inline void placeUnpositioned(DbfArea& area) {
  area.recordNumber = 1;
  area.bofFlag = 0;
  area.eofFlag = 1;
  area.recordLoaded = 0;
}

// On the phantom record after the last of `count`: a blank buffer, record
// number count + 1. BOF when the table is empty or nothing is visible; a
// skip backwards on an empty table stops at BOF without EOF.
inline void placeOnPhantom(DbfArea& area, std::int32_t count, bool bof, bool eof = true) {
  std::memset(area.recordBuffer, ' ', area.recordLength);
  area.recordNumber = count + 1;
  area.bofFlag = bof;
  area.eofFlag = eof;
  area.recordLoaded = 1;
}

// On record `number`, still to be read.
inline void placeOnRecord(DbfArea& area, std::int32_t number) {
  area.recordNumber = number;
  area.bofFlag = 0;
  area.eofFlag = 0;
  area.recordLoaded = 0;
}

// Moved before the first record: BOF, on record 1, still to be read.
inline void placeBeforeFirst(DbfArea& area) {
  placeOnRecord(area, 1);
  area.bofFlag = 1;
}

// The buffer holds record `number` as read.
inline void markLoaded(DbfArea& area, std::int32_t number) {
  area.recordNumber = number;
  area.recordLoaded = 1;
}

// A record lock was taken, or another process changed an index: an
// unchanged record is read again, so that it shows what is on disk; a
// changed one keeps its changes.
inline void reloadUnlessChanged(DbfArea& area) { area.recordLoaded = area.recordHot; }

// Nothing is pending any more: written, or given up.
inline void clearPending(DbfArea& area) {
  area.recordHot = 0;
  area.headerHot = 0;
}

}  // namespace qf::table
