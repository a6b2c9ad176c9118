// The host services of the driver code linked into the test executable (its
// own copy of the driver state, apart from the library the engine loads).
// Kept apart from the engine's headers, whose namespace shares the name of
// the driver's host() accessor.
#pragma once

namespace qf {
struct HostServiceTable;
}

namespace qf::test {

HostServiceTable* linkedDriverHost();
void setLinkedDriverHost(HostServiceTable* services);

}  // namespace qf::test
