#include "query/visibility.h"

#include "frame/hook_registrar.h"
#include "index/visibility_hook_table.h"

namespace qf::query {

bool visibilityTestsActive(const MethodCall& call) {
  return call.task->deletedSwitch != 0 || call.area->compiledFilter != nullptr || call.area->activeBitmap != nullptr;
}

bool recordVisible(MethodCall& call) {
  const DbfArea& area = *call.area;
  if (call.task->deletedSwitch != 0) {
    std::uint8_t flag = area.recordBuffer[0];
    if (flag == '*' || flag == 'D') return false;
  }
  return true;
}

namespace {

const HookRegistrar registrar([] {
  index::visibilityHooks = index::VisibilityHooks{
      .visibilityTestsActive = visibilityTestsActive,
      .recordVisible = recordVisible,
  };
});

}  // namespace

}  // namespace qf::query
