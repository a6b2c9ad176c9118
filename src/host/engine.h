// The host engine stand-in: loads one driver per process, serves its host
// service table and owns the tasks.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "frame/host_services.h"
#include "host/driver_module.h"
#include "host/task.h"

namespace qf::host {

class Engine {
 public:
  // Loads the driver at `driverPath` (empty: the default path beside the
  // executable) and creates the main task; null with `error` on failure.
  static std::unique_ptr<Engine> start(const std::string& driverPath, std::string* error);
  // The same on a driver linked into this program, reached through `entry`.
  static std::unique_ptr<Engine> start(const DriverEntryPoints& entry, std::string* error);
  ~Engine();

  DriverModule& driver() { return *driver_; }
  const DriverMethodTable& methods() const { return driver_->methods(); }
  Task& mainTask() { return *mainTask_; }
  HostServiceTable& services() { return services_; }

  // Blocks obtained through slot 5 and not yet given back through slot 30.
  static std::size_t liveBlocks();
  // A test's stand-in for memory running out: slot 5 answers null for every
  // block of which `refuse` says so, until it is reset with an empty one.
  static void refuseBlocks(std::function<bool(std::uint32_t size)> refuse);

 private:
  Engine() = default;
  // Fills the service table before the driver is started on it.
  static std::unique_ptr<Engine> prepare();
  // Creates the main task once the driver runs; null when it does not.
  static std::unique_ptr<Engine> finish(std::unique_ptr<Engine> engine);
  HostServiceTable services_{};
  std::unique_ptr<DriverModule> driver_;
  std::unique_ptr<Task> mainTask_;
};

// Fills `table` with the host's service functions.
void fillServiceTable(HostServiceTable& table);
void* allocateBlock(std::uint32_t size);
void releaseBlock(void* block);
// The size a live block was allocated with; 0 for anything else. Blocks the
// driver hands over without a length (a compiled expression) are bounded by it.
std::size_t blockSize(const void* block);

}  // namespace qf::host
