/*
 * Puts an engine, a work area and an open table around the given body and turns a failed start or
 * open into a result code.
 */
#include "support/helper_host.h"

#include <memory>

#include "host/engine.h"
#include "support/driver_under_test.h"

namespace qf::test {

int inHelperHost(const std::string& table, std::int32_t scheme,
                 const std::function<int(const DriverMethodTable&, WORKAREA*)>& body) {
  std::string error;
  std::unique_ptr<host::Engine> engine = startDriverUnderTest(&error);
  if (!engine) return 10;
  host::Task& task = engine->mainTask();
  WORKAREA* wa = task.newWorkArea(1);
  // Set before the open, so that the scheme is in place from the driver's first access.
  wa->lockScheme = scheme;
  task.select(1);
  DBOPENINFO info{1, table.c_str(), nullptr, 1, 0};
  if (!engine->methods().dbfOpen(wa, &info)) return 11;
  int result = body(engine->methods(), wa);
  // Closed while the engine still exists; it is destroyed on return.
  engine->methods().dbfClose(wa);
  return result;
}

}  // namespace qf::test
