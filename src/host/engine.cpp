#include "host/engine.h"

namespace qf::host {

std::unique_ptr<Engine> Engine::start(const std::string& driverPath, std::string* error) {
  std::unique_ptr<Engine> engine(new Engine);
  fillServiceTable(engine->services_);
  std::string path = driverPath.empty() ? DriverModule::defaultPath() : driverPath;
  engine->driver_ = DriverModule::load(path, &engine->services_, error);
  if (!engine->driver_) return nullptr;
  engine->mainTask_ = std::make_unique<Task>(*engine->driver_);
  engine->mainTask_->makeCurrent();
  return engine;
}

Engine::~Engine() {
  mainTask_.reset();
}

}  // namespace qf::host
