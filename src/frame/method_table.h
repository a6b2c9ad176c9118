// The driver method table and the facts every method shares: its slot, name
// and prologue steps, all generated from methods.inc.
#pragma once

#include <cstdint>

#include "frame/records.h"

namespace qf {
struct HostServiceTable;
}

namespace qf {

// Slot numbers by method name.
enum class Slot : int {
#define QF_BUILT(slot, name, steps, params) name = slot,
#define QF_PENDING QF_BUILT
#define QF_HIDDEN_PENDING QF_BUILT
#define QF_HIDDEN_BUILT QF_BUILT
#include "frame/methods.inc"
#undef QF_BUILT
#undef QF_PENDING
#undef QF_HIDDEN_PENDING
#undef QF_HIDDEN_BUILT
};

inline constexpr int kMethodSlots = 76;

extern "C" {
#define QF_BUILT(slot, name, steps, params) QF_EXPORT std::uint16_t QF_CALL name params;
#define QF_PENDING QF_BUILT
#define QF_HIDDEN_PENDING(slot, name, steps, params) std::uint16_t QF_CALL name params;
#define QF_HIDDEN_BUILT QF_HIDDEN_PENDING
#include "frame/methods.inc"
#undef QF_BUILT
#undef QF_PENDING
#undef QF_HIDDEN_PENDING
#undef QF_HIDDEN_BUILT
}

#pragma pack(push, 1)
// 76 consecutive entry points in slot order.
struct DriverMethodTable {
#define QF_BUILT(slot, name, steps, params) std::uint16_t(QF_CALL* name) params;
#define QF_PENDING QF_BUILT
#define QF_HIDDEN_PENDING QF_BUILT
#define QF_HIDDEN_BUILT QF_BUILT
#include "frame/methods.inc"
#undef QF_BUILT
#undef QF_PENDING
#undef QF_HIDDEN_PENDING
#undef QF_HIDDEN_BUILT
};
#pragma pack(pop)
static_assert(sizeof(DriverMethodTable) == kMethodSlots * sizeof(void*));

struct MethodInfo {
  const char* name;
  const char* steps;   // prologue steps in the order they run
  bool exported;
  bool built;
};
extern const MethodInfo kMethodInfo[kMethodSlots];

}  // namespace qf

// The plain exports: the method table, the handover of the host's services,
// and the server probe.
extern "C" {
QF_EXPORT qf::DriverMethodTable* QF_CALL GetFuncTable();
QF_EXPORT qf::HostServiceTable* QF_CALL LoadFuncTable(qf::HostServiceTable* services);
QF_EXPORT std::uint32_t QF_CALL IsServerLoaded(std::uint32_t ignored);
}
