// Moving records between the table file and the area's record buffers:
// reading, going to a record, marking it changed, writing it back, the header
// write, appending and the deletion byte.
#pragma once

#include <cstdint>

#include "frame/prologue.h"

namespace qf::table {

// Reads record `number` into the record buffer: 1, or 0 after reporting 2100.
int readRecord(MethodCall& call, std::int32_t number);
// Goes to record `number`; 0 without a report when it lies outside the
// table (the area is then on the phantom record after the last).
int goRecord(MethodCall& call, std::int32_t number);
// Puts the area on the phantom record (after failures); BOF too when the
// table is empty or nothing in it is visible.
void goEnd(MethodCall& call, bool nothingVisible = false);
// Marks the record changed (dbfGoHot).
void markHot(MethodCall& call);
// Writes pending header and record changes; 1 or 0 after a report.
int writePending(MethodCall& call);
// Writes a pending header change alone (the record change stays pending);
// 1 or 0 after a report.
int writePendingHeader(MethodCall& call);
// What the F step and internal callers run before moving on: the host's
// notice, then any pending header and record write; 1 or 0 after a report.
int flushPending(MethodCall& call);
// Writes the area's cached memo and table pages to the file (the header's
// count brought to what is written); false after reporting 2500.
bool writeThrough(MethodCall& call);
// Appends a record; keepValues keeps the buffer (but its memo fields).
int appendRecord(MethodCall& call, bool keepValues);
// The record count: cached for exclusive tables, from the file size otherwise.
std::int32_t recordCount(MethodCall& call);
// Lays out the three record buffers of `length` bytes, filled with blanks.
bool allocateRecordBuffers(DbfArea& area, std::uint16_t length);
void releaseRecordBuffers(DbfArea& area);

}  // namespace qf::table
