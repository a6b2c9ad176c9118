// Memo compaction, the last step of a pack: every live memo value (the
// memo fields' values and the parts of long variable fields) copied, byte
// for byte and in record order, into a new memo file that then replaces the
// old one.
//
// The order keeps every value reachable whenever the process stops: the new
// file is written whole first while the records still point into the old
// one; then the pack note lists each reference's old and new block; then
// the records are switched to the new blocks; and only then does the new
// file take the old one's name. A stop before the note leaves the old file
// in use; after it, the next pack finishes the switch from the note.
#pragma once

#include <cstdint>

#include "frame/prologue.h"
#include "maintenance/pack_note.h"
#include "maintenance/pack_progress.h"

namespace qf::maintenance {

// Whether the table's records refer to the memo file at all.
bool hasMemoReferences(const DbfArea& area);

// Compacts the memo file of the `count` packed records; `note` is the
// pack's note, written as the switch begins. True when compacted or
// rightly skipped (no memo file, too little disk space, records ciphered
// under a key the area does not hold); false after a report.
bool compactMemo(MethodCall& call, std::uint32_t count, PackNote& note, PercentProgress& progress);

// Finishes a switch a stopped pack's note describes; false after a report.
bool finishMemoSwitch(MethodCall& call, const PackNote& note);

// Replaces the memo file with an empty one of the same block size (the new
// one is made under another name and renamed over it); false after a report.
bool emptyMemoFile(MethodCall& call);

}  // namespace qf::maintenance
