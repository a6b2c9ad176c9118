// Unit tests: the driver's objects linked into the executable, reached
// through the same plain entry points the library exports.
#include "support/driver_under_test.h"

#include "frame/check_entry.h"
#include "frame/index_cache_entry.h"
#include "frame/method_table.h"
#include "res/messages.h"

namespace qf::test {

std::unique_ptr<host::Engine> startDriverUnderTest(std::string* error) {
  host::DriverEntryPoints entry;
  entry.getFuncTable = &::GetFuncTable;
  entry.loadFuncTable = &::LoadFuncTable;
  entry.isServerLoaded = &::IsServerLoaded;
  entry.messageText = &::qorfoxMessageText;
  entry.checkArea = &::qorfoxCheckArea;
  entry.indexCache = &::qorfoxIndexCache;
  entry.explainQuery = &::qorfoxExplainQuery;
  return host::Engine::start(entry, error);
}

}  // namespace qf::test
