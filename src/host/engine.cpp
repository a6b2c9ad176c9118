/*
 * Brings an engine up in a fixed order: fill the service table, start a driver on it, then create
 * the main task and make it current. The driver is given the address of the table inside the
 * engine, which is why the engine is allocated first and only its owning pointer is moved.
 */
#include "host/engine.h"

#include <utility>

namespace qf::host {

std::unique_ptr<Engine> Engine::prepare() {
  std::unique_ptr<Engine> engine(new Engine);
  fillServiceTable(engine->services_);
  return engine;
}

std::unique_ptr<Engine> Engine::finish(std::unique_ptr<Engine> engine) {
  if (!engine->driver_) return nullptr;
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
  // The main task was created on the driver, so it goes while the driver still exists.
  mainTask_.reset();
}

}  // namespace qf::host
