/*
 * Starts the test executable again as a child process and picks the function to run there.
 * Registration objects fill the map during static initialization, and setTestExecutable must have
 * stored the path before startHelper is called. In the child, dispatchHelper looks the name up and
 * returns the helper's result. A started helper has to go to waitHelper exactly once, which frees
 * the record.
 */
#include "support/helper_process.h"

#include <map>

#include "platform/platform.h"

namespace qf::test {

namespace {
std::map<std::string, HelperMain>& helpers() {
  // Created on first use, because registrations in other source files run in no fixed order and
  // the first one already needs the map.
  static std::map<std::string, HelperMain> registry;
  return registry;
}
std::string gExecutable;
}  // namespace

struct HelperProcess {
  platform::ChildProcess* child;
};

HelperRegistration::HelperRegistration(const char* name, HelperMain main) { helpers()[name] = main; }

void setTestExecutable(const char* path) { gExecutable = path; }

HelperProcess* startHelper(const std::string& name, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"--helper", name};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<const char*> argv;
  // The pointers lead into `words`, which must not change from here until the process is started.
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  platform::ChildProcess* child = platform::startProcess(gExecutable.c_str(), argv.data());
  return child ? new HelperProcess{child} : nullptr;
}

int waitHelper(HelperProcess* process) {
  // Also the result of runHelper when the process could not be started.
  if (process == nullptr) return -1;
  int code = platform::waitProcess(process->child);
  delete process;
  return code;
}

bool killHelper(HelperProcess* process) { return process != nullptr && platform::killProcess(process->child); }

int runHelper(const std::string& name, const std::vector<std::string>& arguments) {
  return waitHelper(startHelper(name, arguments));
}

int dispatchHelper(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "--helper") return -1;
  auto found = helpers().find(argv[2]);
  // Differs from -1, which means that no helper was asked for.
  if (found == helpers().end()) return 100;
  std::vector<std::string> arguments(argv + 3, argv + argc);
  return found->second(arguments);
}

}  // namespace qf::test
