/*
 * Brings an engine up in three steps: the service table is filled, the driver is loaded or
 * attached on it, and the main task is created and made current. The two start overloads differ
 * only in the middle step. The driver is given the address of the table inside the engine, so the
 * engine must stay where it was allocated.
 */
#include "host/engine.h"

#include <cstdlib>

#include <utility>

namespace qf::host {

std::unique_ptr<Engine> Engine::prepare() {
  std::unique_ptr<Engine> engine(new Engine);
  fillServiceTable(engine->services_);
  return engine;
}

std::unique_ptr<Engine> Engine::finish(std::unique_ptr<Engine> engine) {
  if (!engine->driver_) return nullptr;
  // The host's setting of the driver's index page cache, in kilobytes; the
  // driver's own default otherwise.
  const char* budget = std::getenv("QORFOX_INDEX_CACHE_KB");
  auto indexCache = engine->driver_->entryPoints().indexCache;
  if (budget != nullptr && indexCache != nullptr) {
    const unsigned long kilobytes = std::strtoul(budget, nullptr, 10);
    // A result of 0, which text without a leading number gives too, leaves the driver's default.
    if (kilobytes > 0 && kilobytes <= 0xFFFFFFFFul) {
      indexCache(kIndexCacheSetBudget, static_cast<std::uint32_t>(kilobytes), nullptr);
    }
  }
  engine->mainTask_ = std::make_unique<Task>(*engine->driver_);
  engine->mainTask_->makeCurrent();
  return engine;
}

std::unique_ptr<Engine> Engine::start(const std::string& driverPath, std::string* error) {
  std::unique_ptr<Engine> engine = prepare();
  std::string path = driverPath.empty() ? DriverModule::defaultPath() : driverPath;
  engine->driver_ = DriverModule::load(path, &engine->services_, error);
  return finish(std::move(engine));
}

std::unique_ptr<Engine> Engine::start(const DriverEntryPoints& entry, std::string* error) {
  std::unique_ptr<Engine> engine = prepare();
  engine->driver_ = DriverModule::attach(entry, &engine->services_, error);
  return finish(std::move(engine));
}

Engine::~Engine() {
  // The task was built on the driver, so it goes before the library is freed.
  mainTask_.reset();
}

}  // namespace qf::host
