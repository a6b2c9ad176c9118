// The table's record reader serves the prologue's L step.
#include "frame/hook_registrar.h"
#include "frame/record_loader_hook_table.h"
#include "table/records.h"

namespace qf::table {

namespace {

const HookRegistrar registrar([] { recordLoaderHooks.readRecord = readRecord; });

}  // namespace

}  // namespace qf::table
