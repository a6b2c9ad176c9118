#include "memo/memo_hooks.h"

#include "table/file_object.h"

namespace qf::memo {

// The memo file itself comes with memo fields; a table opens without it.
int openMemoFile(MethodCall&) { return -1; }

void closeMemoFile(DbfArea& area) {
  if (isOpenFile(area.memoFile)) table::fileClose(area.memoFile);
  area.memoFile = kNoFile;
}

}  // namespace qf::memo
