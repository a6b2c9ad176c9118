#include "query/area_state.h"

#include "frame/hook_registrar.h"
#include "frame/host_memory.h"
#include "query/relations.h"
#include "table/query_hook_table.h"

namespace qf::query {

namespace {
// Gives a block back and answers the cleared value: packed fields are read
// and written by value, never through a reference.
template <class T>
T* released(T* block) {
  hostRelease(block);
  return nullptr;
}
}  // namespace

void releaseAreaQueryState(DbfArea& area) {
  area.filterText = released(area.filterText);
  area.compiledFilter = released(area.compiledFilter);
  area.locateText = released(area.locateText);
  area.compiledLocate = released(area.compiledLocate);
  area.activeBitmap = released(area.activeBitmap);
  area.optimizerOutput = released(area.optimizerOutput);
  area.masterBitmap = released(area.masterBitmap);
  area.queryExpression = released(area.queryExpression);
  area.queryPartial = 0;
  area.bitmapBytes = 0;
}

namespace {

const HookRegistrar registrar([] {
  table::queryHooks = table::QueryHooks{
      .updateQueryBits = updateQueryBits,
      .releaseAreaQueryState = releaseAreaQueryState,
      .releaseParentRelations = releaseParentRelations,
  };
});

}  // namespace

}  // namespace qf::query
