/*
 * Keeps the host's service table and the module instance in plain globals. currentTask() calls
 * through the table without a null test, so setHost() must come first.
 */
#include "frame/driver_state.h"

namespace qf {
namespace {
HostServiceTable* gHost = nullptr;
void* gModuleInstance = nullptr;
}  // namespace

HostServiceTable* host() { return gHost; }
void setHost(HostServiceTable* services) { gHost = services; }
void* moduleInstance() { return gModuleInstance; }
void setModuleInstance(void* instance) { gModuleInstance = instance; }
TaskContext* currentTask() { return gHost->currentTask(); }

}  // namespace qf
