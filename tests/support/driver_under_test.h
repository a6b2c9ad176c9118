// How a test executable reaches the driver. The behaviour tests load the
// built library, as a host does; the unit tests run the engine on the driver
// linked into them, so that its internals and the engine's areas are one.
// Each executable links exactly one of the two definitions.
#pragma once

#include <memory>
#include <string>

#include "host/engine.h"

namespace qf::test {

// A new engine on this executable's driver; null with `error` on failure.
std::unique_ptr<host::Engine> startDriverUnderTest(std::string* error);

}  // namespace qf::test
