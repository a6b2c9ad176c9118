/*
 * Forwards to the driver state's host() and setHost(), keeping nothing itself.
 */
#include "expr/linked_driver_host.h"

#include "frame/driver_state.h"

namespace qf::test {

HostServiceTable* linkedDriverHost() { return host(); }
void setLinkedDriverHost(HostServiceTable* services) { setHost(services); }

}  // namespace qf::test
