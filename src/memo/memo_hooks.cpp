/*
 * Fills the table layer's memo hooks from a static registrar, so opening, closing, naming,
 * creating and emptying memo storage all go through that one set of functions.
 */
#include "memo/memo_hooks.h"

#include "file/file_object.h"
#include "frame/hook_registrar.h"
#include "memo/memo_file.h"
#include "memo/variable_fields.h"
#include "table/memo_hook_table.h"

namespace qf::memo {

int openMemoFile(MethodCall& call) {
  // The open of a table calls this before its call record names the area.
  if (call.area == nullptr && call.wa != nullptr) call.area = call.wa->dbfArea;
  if (call.area == nullptr) return -1;
  return memoFileOf(call, true) != nullptr ? 1 : -1;
}

void closeMemoFile(DbfArea& area) {
  if (isOpenFile(area.memoFile)) file::fileClose(area.memoFile);
  // Reset even when nothing was open, so the area keeps no pointer to a closed file.
  area.memoFile = kNoFile;
}

namespace {

const HookRegistrar registrar([] {
  table::memoHooks = table::MemoHooks{
      .openMemoFile = openMemoFile,
      .closeMemoFile = closeMemoFile,
      .memoPathOf = memoPathOf,
      .createMemoFile = createMemoFile,
      .emptySharedParts = emptySharedVariableParts,
  };
});

}  // namespace

}  // namespace qf::memo
