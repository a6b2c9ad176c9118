// dbfFilterDlg: the method through which a host opens the Filter Builder.
#include <cstdint>

#include "frame/driver_state.h"
#include "frame/prologue.h"
#include "ui/filter_alias_list.h"
#include "ui/filter_dialog.h"

// Inside the namespace, as declared, so that the export marker applies.
namespace qf {
extern "C" std::uint16_t QF_CALL dbfFilterDlg(WORKAREA* wa, std::uintptr_t window, char* initial) {
  std::uint16_t result = runMethod(Slot::dbfFilterDlg, wa, [&](MethodCall& call) -> std::uint16_t {
#ifdef _WIN32
    return static_cast<std::uint16_t>(ui::runFilterDialog(*wa, *call.task, window, initial));
#else
    // Dialogs are windows of the Windows build.
    (void)call;
    (void)window;
    (void)initial;
    return unsupportedMethod(Slot::dbfFilterDlg);
#endif
  });
  // However the call ended, the aliases given for it are spent and no text
  // is left pointing into a dialog that did not end by Execute.
  TaskContext* task = host() != nullptr ? currentTask() : nullptr;
  if (task != nullptr && isTaskWorkArea(task, wa)) {
    ui::freeFilterAliases(*wa);
    if (result != 1) wa->builderText = nullptr;
  }
  return result;
}
}  // namespace qf
