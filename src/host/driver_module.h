// The driver as the host reaches it: a library loaded by path at run time, or
// the entry points of a driver linked into the same program (the test hook
// of the unit tests, which call the driver's internals on the engine's areas).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frame/check_entry.h"
#include "frame/host_services.h"
#include "frame/index_cache_entry.h"
#include "frame/method_table.h"
#include "frame/query_plan_entry.h"
#include "platform/platform.h"

namespace qf::host {

// The plain exports of a driver, and the lookup its string table answers through.
struct DriverEntryPoints {
  DriverMethodTable*(QF_CALL* getFuncTable)() = nullptr;
  HostServiceTable*(QF_CALL* loadFuncTable)(HostServiceTable* services) = nullptr;
  std::uint32_t(QF_CALL* isServerLoaded)(std::uint32_t ignored) = nullptr;
  const char* (*messageText)(unsigned code) = nullptr;
  // The integrity check; null for a driver without one.
  std::uint16_t(QF_CALL* checkArea)(WORKAREA* wa, std::uint16_t repair, CheckLineSink sink, void* context) = nullptr;
  // The index page cache's budget and figures; null for a driver without one.
  std::uint16_t(QF_CALL* indexCache)(std::uint16_t request, std::uint32_t kilobytes, IndexCacheFigures* figures) = nullptr;
  // The query optimiser's plan in words; null for a driver without one.
  std::uint16_t(QF_CALL* explainQuery)(WORKAREA* wa, const char* expression, char* out, std::uint32_t size) = nullptr;
};

class DriverModule {
 public:
  // Loads the library, fetches its method table and hands over `services`.
  // Null with `error` set when the library or its entry points are missing.
  static std::unique_ptr<DriverModule> load(const std::string& path, HostServiceTable* services,
                                            std::string* error);
  // The same on a driver linked into this program; its messages come from
  // `entry.messageText`. Null with `error` set when an entry point is missing.
  static std::unique_ptr<DriverModule> attach(const DriverEntryPoints& entry, HostServiceTable* services,
                                              std::string* error);
  ~DriverModule();
  DriverModule(const DriverModule&) = delete;
  DriverModule& operator=(const DriverModule&) = delete;

  const DriverMethodTable& methods() const { return *methods_; }
  const DriverEntryPoints& entryPoints() const { return entry_; }
  // The loaded library; null for a linked driver.
  platform::ModuleHandle module() const { return module_; }
  // The library's path; empty for a linked driver.
  const std::string& path() const { return path_; }

  // Message text of an error code from the driver's string table; empty when unknown.
  std::string messageText(unsigned code) const;
  // The message with its "%s" placeholder filled by `argument` (left as it is without one);
  // a text without a placeholder shows a non-empty argument after " : ".
  std::string formatMessage(unsigned code, const char* argument) const;

  // Default location: the driver library beside the running executable.
  static std::string defaultPath();

 private:
  DriverModule() = default;
  // Takes the method table and hands over the services; false when an entry point is missing.
  bool start(const DriverEntryPoints& entry, HostServiceTable* services);

  platform::ModuleHandle module_ = nullptr;
  DriverEntryPoints entry_;
  const DriverMethodTable* methods_ = nullptr;
  std::string path_;
};

}  // namespace qf::host
