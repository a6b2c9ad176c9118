#include "memo/memo_hooks.h"

#include "memo/memo_file.h"
#include "file/file_object.h"

namespace qf::memo {

int openMemoFile(MethodCall& call) {
  // The open of a table calls this before its call record names the area.
  if (call.area == nullptr && call.wa != nullptr) call.area = call.wa->dbfArea;
  if (call.area == nullptr) return -1;
  return memoFileOf(call) != nullptr ? 1 : -1;
}

void closeMemoFile(DbfArea& area) {
  if (isOpenFile(area.memoFile)) file::fileClose(area.memoFile);
  area.memoFile = kNoFile;
}

}  // namespace qf::memo
