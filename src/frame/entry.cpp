// Library entry, the three plain exports and the method table itself.
#include <cstdint>

#include "frame/driver_state.h"
#include "frame/method_table.h"
#include "frame/prologue.h"

#ifdef _WIN32
#include <windows.h>
// Process attach is the one reason acted on; for the others it just answers TRUE.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) qf::setModuleInstance(instance);
  return TRUE;
}
#endif

namespace qf {

// Rows are filled in the order of methods.inc and the slot argument is dropped, so indexing by
// Slot finds the right row only while that list stays in slot order. The two booleans are exported
// and built.
const MethodInfo kMethodInfo[kMethodSlots] = {
#define QF_BUILT(slot, name, steps, params) {#name, steps, true, true},
#define QF_PENDING(slot, name, steps, params) {#name, steps, true, false},
#define QF_HIDDEN_BUILT(slot, name, steps, params) {#name, steps, false, true},
#define QF_HIDDEN_PENDING(slot, name, steps, params) {#name, steps, false, false},
#include "frame/methods.inc"
#undef QF_BUILT
#undef QF_PENDING
#undef QF_HIDDEN_BUILT
#undef QF_HIDDEN_PENDING
};

namespace {
// Filled by position as well. Pending methods get an address like built ones, so no slot is null.
DriverMethodTable gMethodTable = {
#define QF_BUILT(slot, name, steps, params) &name,
#define QF_PENDING QF_BUILT
#define QF_HIDDEN_BUILT QF_BUILT
#define QF_HIDDEN_PENDING QF_BUILT
#include "frame/methods.inc"
#undef QF_BUILT
#undef QF_PENDING
#undef QF_HIDDEN_BUILT
#undef QF_HIDDEN_PENDING
};
}  // namespace

// Methods whose subsystem is not built yet: in the table, exported, and
// answering that they are unsupported.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
extern "C" {
// Expands to nothing: a built method has its body elsewhere, and a second one here would clash
// with it.
#define QF_BUILT(slot, name, steps, params)
// The result is 0 either way; the host test only skips the report when there is nobody to receive
// it.
#define QF_PENDING(slot, name, steps, params) \
  std::uint16_t QF_CALL name params { return host() != nullptr ? unsupportedMethod(Slot::name) : 0; }
#define QF_HIDDEN_BUILT QF_BUILT
#define QF_HIDDEN_PENDING QF_PENDING
#include "frame/methods.inc"
#undef QF_BUILT
#undef QF_PENDING
#undef QF_HIDDEN_BUILT
#undef QF_HIDDEN_PENDING
}
#pragma GCC diagnostic pop

}  // namespace qf

extern "C" {

// The table is a static object, so the caller must not free it.
QF_EXPORT qf::DriverMethodTable* QF_CALL GetFuncTable() { return &qf::gMethodTable; }

// Has to come before any method call, as runPrologue() fails while host() is null.
QF_EXPORT qf::HostServiceTable* QF_CALL LoadFuncTable(qf::HostServiceTable* services) {
  qf::setHost(services);
  return services;
}

QF_EXPORT std::uint32_t QF_CALL IsServerLoaded(std::uint32_t) { return 0; }

}
