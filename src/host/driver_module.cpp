#include "host/driver_module.h"

#include <cstring>

#include "platform/library_name.h"

namespace qf::host {

namespace {
using GetFuncTableFn = DriverMethodTable*(QF_CALL*)();
using LoadFuncTableFn = HostServiceTable*(QF_CALL*)(HostServiceTable*);
}  // namespace

std::unique_ptr<DriverModule> DriverModule::load(const std::string& path, HostServiceTable* services,
                                                 std::string* error) {
  platform::ModuleHandle module = platform::loadLibrary(path.c_str());
  if (module == nullptr) {
    if (error) *error = "cannot load the driver library " + path;
    return nullptr;
  }
  auto getTable = reinterpret_cast<GetFuncTableFn>(platform::librarySymbol(module, "GetFuncTable"));
  auto loadTable = reinterpret_cast<LoadFuncTableFn>(platform::librarySymbol(module, "LoadFuncTable"));
  if (getTable == nullptr || loadTable == nullptr) {
    platform::freeLibrary(module);
    if (error) *error = path + " is not a driver library (GetFuncTable or LoadFuncTable missing)";
    return nullptr;
  }
  std::unique_ptr<DriverModule> driver(new DriverModule);
  driver->module_ = module;
  driver->path_ = path;
  driver->methods_ = getTable();
  loadTable(services);
  return driver;
}

DriverModule::~DriverModule() {
  if (module_ != nullptr) platform::freeLibrary(module_);
}

std::string DriverModule::messageText(unsigned code) const {
  char text[512];
  std::size_t length = platform::loadModuleString(module_, code, text, sizeof text);
  return std::string(text, length);
}

std::string DriverModule::formatMessage(unsigned code, const char* argument) const {
  std::string message = messageText(code);
  if (message.empty()) return "unknown error";
  std::size_t at = message.find("%s");
  if (at != std::string::npos && argument != nullptr) message.replace(at, 2, argument);
  return message;
}

std::string DriverModule::defaultPath() {
  char directory[1024];
  std::string base = platform::executableDirectory(directory, sizeof directory) ? directory : "";
  return base + platform::kDriverLibraryName;
}

}  // namespace qf::host
