// The driver library as the host loads it: by path, at run time.
#pragma once

#include <memory>
#include <string>

#include "frame/host_services.h"
#include "frame/method_table.h"
#include "platform/platform.h"

namespace qf::host {

class DriverModule {
 public:
  // Loads the library, fetches its method table and hands over `services`.
  // Null with `error` set when the library or its entry points are missing.
  static std::unique_ptr<DriverModule> load(const std::string& path, HostServiceTable* services,
                                            std::string* error);
  ~DriverModule();
  DriverModule(const DriverModule&) = delete;
  DriverModule& operator=(const DriverModule&) = delete;

  const DriverMethodTable& methods() const { return *methods_; }
  platform::ModuleHandle module() const { return module_; }
  const std::string& path() const { return path_; }

  // Message text of an error code from the driver's string table; empty when unknown.
  std::string messageText(unsigned code) const;
  // The message with its "%s" placeholder filled by `argument` (left as it is without one).
  std::string formatMessage(unsigned code, const char* argument) const;

  // Default location: the driver library beside the running executable.
  static std::string defaultPath();

 private:
  DriverModule() = default;
  platform::ModuleHandle module_ = nullptr;
  const DriverMethodTable* methods_ = nullptr;
  std::string path_;
};

}  // namespace qf::host
