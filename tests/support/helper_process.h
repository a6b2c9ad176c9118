// Second processes for sharing tests: the test executable started again with
// "--helper NAME ARGS...", which runs the helper registered under NAME.
#pragma once

#include <string>
#include <vector>

namespace qf::test {

using HelperMain = int (*)(const std::vector<std::string>& arguments);

struct HelperRegistration {
  HelperRegistration(const char* name, HelperMain main);
};

#define QF_TEST_HELPER(name)                                                        \
  static int name(const std::vector<std::string>& arguments);                      \
  static ::qf::test::HelperRegistration name##Registration(#name, &name);          \
  static int name(const std::vector<std::string>& arguments)

// Starts the helper as a child process; `wait` later returns its exit code.
struct HelperProcess;
HelperProcess* startHelper(const std::string& name, const std::vector<std::string>& arguments);
int waitHelper(HelperProcess* process);
// Stops the helper at once, as a kill would (waitHelper still collects it).
bool killHelper(HelperProcess* process);
// Starts and waits.
int runHelper(const std::string& name, const std::vector<std::string>& arguments);

// Runs a registered helper when the command line asks for one; -1 otherwise.
int dispatchHelper(int argc, char** argv);
void setTestExecutable(const char* path);

}  // namespace qf::test
