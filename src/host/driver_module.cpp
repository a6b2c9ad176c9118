/*
 * Turns a driver, whether a library loaded at run time or one linked into the program, into an
 * object holding its method table. Both ways gather the entry points first and then pass through
 * the same start step, which fetches the table before it hands the services over. Afterwards the
 * object serves message texts, from the entry point when there is one and from the loaded
 * library's strings otherwise.
 */
#include "host/driver_module.h"

#include "platform/library_name.h"

namespace qf::host {

namespace {
template <class Function>
Function symbolOf(platform::ModuleHandle module, const char* name) {
  return reinterpret_cast<Function>(platform::librarySymbol(module, name));
}
}  // namespace

// A driver that answers a null table fails as well, and then it is never given the services.
bool DriverModule::start(const DriverEntryPoints& entry, HostServiceTable* services) {
  if (entry.getFuncTable == nullptr || entry.loadFuncTable == nullptr) return false;
  entry_ = entry;
  methods_ = entry.getFuncTable();
  if (methods_ == nullptr) return false;
  entry.loadFuncTable(services);
  return true;
}

std::unique_ptr<DriverModule> DriverModule::load(const std::string& path, HostServiceTable* services,
                                                 std::string* error) {
  platform::ModuleHandle module = platform::loadLibrary(path.c_str());
  if (module == nullptr) {
    if (error) *error = "cannot load the driver library " + path;
    return nullptr;
  }
  std::unique_ptr<DriverModule> driver(new DriverModule);
  driver->module_ = module;  // freed with the driver from here on
  driver->path_ = path;
  DriverEntryPoints entry;
  entry.getFuncTable = symbolOf<decltype(entry.getFuncTable)>(module, "GetFuncTable");
  entry.loadFuncTable = symbolOf<decltype(entry.loadFuncTable)>(module, "LoadFuncTable");
  // start tests only the two entry points above, so whoever uses one of these four must test it
  // for null first.
  entry.isServerLoaded = symbolOf<decltype(entry.isServerLoaded)>(module, "IsServerLoaded");
  entry.checkArea = symbolOf<decltype(entry.checkArea)>(module, "qorfoxCheckArea");
  entry.indexCache = symbolOf<decltype(entry.indexCache)>(module, "qorfoxIndexCache");
  entry.explainQuery = symbolOf<decltype(entry.explainQuery)>(module, "qorfoxExplainQuery");
  // On failure the local driver goes out of scope, and its destructor frees the library.
  if (!driver->start(entry, services)) {
    if (error) *error = path + " is not a driver library (GetFuncTable or LoadFuncTable missing)";
    return nullptr;
  }
  return driver;
}

std::unique_ptr<DriverModule> DriverModule::attach(const DriverEntryPoints& entry, HostServiceTable* services,
                                                   std::string* error) {
  std::unique_ptr<DriverModule> driver(new DriverModule);
  if (entry.messageText == nullptr || !driver->start(entry, services)) {
    if (error) *error = "the linked driver lacks an entry point";
    return nullptr;
  }
  return driver;
}

DriverModule::~DriverModule() {
  if (module_ != nullptr) platform::freeLibrary(module_);
}

std::string DriverModule::messageText(unsigned code) const {
  if (entry_.messageText != nullptr) {
    const char* text = entry_.messageText(code);
    return text != nullptr ? text : "";
  }
  // Only a loaded driver gets here: attach insists on a messageText entry point, and load leaves
  // it null.
  char text[512];
  std::size_t length = platform::loadModuleString(module_, code, text, sizeof text);
  return std::string(text, length);
}

std::string DriverModule::formatMessage(unsigned code, const char* argument) const {
  std::string message = messageText(code);
  if (message.empty()) return "unknown error";
  if (argument == nullptr) return message;
  // Only the first placeholder is filled: "no file %s" with "a.dbf" becomes "no file a.dbf".
  std::size_t at = message.find("%s");
  if (at != std::string::npos) {
    message.replace(at, 2, argument);
  } else if (*argument != '\0') {
    // A text without a place for the report's argument (which file, tag or
    // page) still shows it, after the text as the placed ones read.
    message += " : ";
    message += argument;
  }
  return message;
}

std::string DriverModule::defaultPath() {
  char directory[1024];
  // Without a directory the result is the bare library name.
  std::string base = platform::executableDirectory(directory, sizeof directory) ? directory : "";
  return base + platform::kDriverLibraryName;
}

}  // namespace qf::host
