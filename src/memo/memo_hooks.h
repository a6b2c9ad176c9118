// The memo layer's answers to the table's memo hooks (table/memo_hook_table.h),
// registered at start-up with memoPathOf and createMemoFile (memo/memo_file.h).
#pragma once

#include "frame/prologue.h"

namespace qf::memo {

// Opens the memo file of a table with memo fields at the table's open; -1
// when it cannot be opened, with a notice saying why (the open still succeeds).
int openMemoFile(MethodCall& call);
void closeMemoFile(DbfArea& area);

}  // namespace qf::memo
