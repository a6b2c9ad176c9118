// Process-wide state of the driver, set at load and never freed.
#pragma once

#include "frame/host_services.h"

namespace qf {

inline constexpr char kDriverName[] = "QORFOX 1.32.09";

// The host's service table; null until the host hands it over.
HostServiceTable* host();
void setHost(HostServiceTable* services);

void* moduleInstance();
void setModuleInstance(void* instance);

// The calling task's context (host slot 18).
TaskContext* currentTask();

}  // namespace qf
