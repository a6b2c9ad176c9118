// The table's memo file as the table routines see it.
#pragma once

#include "frame/prologue.h"

namespace qf::memo {

// Opens the memo file of a table with memo fields; -1 when it cannot be opened.
int openMemoFile(MethodCall& call);
void closeMemoFile(DbfArea& area);

}  // namespace qf::memo
