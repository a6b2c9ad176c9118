// Filling a record appended in the destination from the source's current
// record: the whole record, or field by field along the host's pairs. Memo
// values are copied into the destination's memo file, never shared by block
// number: the destination's file does not hold the source's blocks.
#pragma once

#include "frame/prologue.h"

namespace qf::maintenance {

// True after the copy; false after a report (a memo value that could not be
// read or written).
bool copyWholeRecord(MethodCall& source, MethodCall& destination);
bool copyFieldPairs(MethodCall& source, MethodCall& destination, const TransferFieldPair* pairs, int count);

}  // namespace qf::maintenance
