// Keeping every open order of an area current as its records are written,
// and the single-key add or remove of a custom order that a host asks for.
//
// The record writer calls the pass after the record image reached the file,
// with compareRecord holding the image as it was on disk (a fresh append,
// newRecord set, has no old image). The index locks of every shared file
// are taken before the record changes and let go after the last order, each
// changed file's pages written and its change counter raised once. Changed
// pages of an exclusive file stay in its pager until writeChangedPages, an
// eviction or the close. An order whose key and FOR truth did
// not change is not touched. Every touched order is left unpositioned; the
// next navigation positions it again.
#pragma once

#include <cstdint>

#include "frame/prologue.h"

namespace qf::index {

// The pass after a record write (an append when newRecord is set). False
// when an index page could not be read or written (reported as the page
// routines do); the other orders were still updated.
bool updateKeys(MethodCall& call);
// The pass for a record appended with its values, before it is written:
// every order but the custom ones gets its key.
bool insertKeysOfNewRecord(MethodCall& call);

// Takes the update lock of every shared index file of the area not locked
// yet, in one order every process keeps, before a record changes: a write
// that cannot have its keys must not happen. False after a report, with
// nothing held. The pass after the write lets go of them; a write that
// fails before the pass lets go with releaseIndexesHeldForWrite.
bool holdIndexesForWrite(MethodCall& call);
// Lets go of the files holdIndexesForWrite took; a file whose pages changed
// has them written and its change counter raised first.
void releaseIndexesHeldForWrite(MethodCall& call);

// Writes every changed page the area's orders hold (an exclusive file
// keeps them cached between record writes) and flushes the index files'
// own caches to disk; false after reporting 2500 for the first write that
// failed (the other orders are still tried).
bool writeChangedPages(MethodCall& call);

// Adds (add set) or removes the current record's key in the custom order
// named `tagName` (no case; null: the controlling order). 0xFFFF when the
// order changed; 0 when there was nothing to do, the order is not custom, or
// after a report.
std::uint16_t addOrRemoveCustomKey(MethodCall& call, const char* tagName, bool add);

}  // namespace qf::index
