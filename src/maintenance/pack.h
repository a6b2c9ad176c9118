// dbfPack: the deleted records removed by sliding the kept ones down inside
// the table file, in chunks; the file cut after the last kept record and
// ended with the end-of-file byte; every open order rebuilt; the memo file
// compacted (memo_compaction.h).
//
// A pack can be stopped at any moment without losing a record: its note
// (pack_note.h) says how far it got, no chunk is written over records not
// yet read unless the note holds their original bytes, and the file is cut
// only once the note says the slide is complete. A pack that finds a note
// of its table finishes the stopped one first.
#pragma once

#include <cstdint>

#include "frame/prologue.h"
#include "maintenance/pack_note.h"

namespace qf::maintenance {

// Kept by a pack: a blank (active) or "E" (encrypted, active) flag.
inline bool isKeptFlag(std::uint8_t flag) { return flag == ' ' || flag == 'E'; }

// The smallest chunk a slide moves while only a few records have gone: its
// overlap with records not yet read, at most this many, goes into the note.
inline constexpr std::uint32_t kMinimumSlideChunk = 1024;

// What a pack and a zap begin with: a shared table is refused (750), else
// the orders' cached positions are dropped. False after the report.
bool startExclusiveMaintenance(MethodCall& call);

// What CHECK says about a note it finds beside the table: empty when there
// is none; otherwise what a stopped pack left and what to do.
std::string describeStoppedPack(const DbfArea& area);

}  // namespace qf::maintenance
