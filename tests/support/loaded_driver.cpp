// Behaviour tests: the driver library beside the executable, loaded by path.
#include "support/driver_under_test.h"

namespace qf::test {

std::unique_ptr<host::Engine> startDriverUnderTest(std::string* error) { return host::Engine::start("", error); }

}  // namespace qf::test
