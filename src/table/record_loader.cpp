// The table's record reader and pending write serve the prologue's L and F steps.
#include "frame/hook_registrar.h"
#include "frame/record_loader_hook_table.h"
#include "table/records.h"

namespace qf::table {

namespace {

const HookRegistrar registrar([] {
  recordLoaderHooks.readRecord = readRecord;
  recordLoaderHooks.flushPending = flushPending;
});

}  // namespace

}  // namespace qf::table
