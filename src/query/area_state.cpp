#include "query/area_state.h"

#include "frame/host_memory.h"

namespace qf::query {

void releaseAreaQueryState(DbfArea& area) {
  // Packed fields: each is read and cleared by value.
  hostRelease(area.filterText);
  area.filterText = nullptr;
  hostRelease(area.compiledFilter);
  area.compiledFilter = nullptr;
  hostRelease(area.locateText);
  area.locateText = nullptr;
  hostRelease(area.compiledLocate);
  area.compiledLocate = nullptr;
  hostRelease(area.activeBitmap);
  area.activeBitmap = nullptr;
  hostRelease(area.optimizerOutput);
  area.optimizerOutput = nullptr;
  hostRelease(area.masterBitmap);
  area.masterBitmap = nullptr;
  hostRelease(area.queryExpression);
  area.queryExpression = nullptr;
  area.queryPartial = 0;
  area.bitmapBytes = 0;
}

}  // namespace qf::query
