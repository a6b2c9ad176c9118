/*
 * Lets a second process take a lock and keep it while the test goes on, with two files as signals.
 * The child locks, creates the ready file and waits for the release file. The constructor returns
 * once the ready file appears or its wait runs out; letGo creates the release file and collects
 * the exit code.
 */
#include "support/lock_holder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/helper_host.h"

namespace qf::test {

namespace {

bool waitForFile(const std::string& name, int seconds) {
  // A hundred polls of 10 ms make a second; sleeps can run longer, so the limit is a minimum.
  for (int i = 0; i < seconds * 100; ++i) {
    if (std::filesystem::exists(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void touch(const std::string& name) { std::ofstream(name) << "x"; }

}  // namespace

// Arguments: table, record, scheme, ready file, release file.
QF_TEST_HELPER(holdLock) {
  const std::string& table = arguments.at(0);
  std::int32_t record = std::stoi(arguments.at(1));
  std::int32_t scheme = std::stoi(arguments.at(2));
  const std::string& ready = arguments.at(3);
  const std::string& release = arguments.at(4);
  return inHelperHost(table, scheme, [&](const DriverMethodTable& m, WORKAREA* wa) {
    DBLOCKINFO lock{};
    lock.record = record;
    lock.method = record == -1 ? 1 : 2;
    if (!m.dbfLock(wa, &lock)) return 30;
    touch(ready);
    // After a timeout the lock is still released, and the result 31 tells letGo that it was given
    // up early.
    bool told = waitForFile(release, 30);
    if (!m.dbfUnlock(wa, 0)) return 32;
    return told ? 0 : 31;
  });
}

LockHolder::LockHolder(const std::string& table, std::int32_t record, std::int32_t scheme,
                       const std::string& folder) {
  // Keeps the signal files of several holders in one folder apart; an old release file would end a
  // new hold at once.
  static int serial = 0;
  std::string stem = folder + "holder" + std::to_string(++serial);
  ready_ = stem + ".ready";
  release_ = stem + ".release";
  process_ = startHelper("holdLock", {table, std::to_string(record), std::to_string(scheme), ready_, release_});
  // When the child gets no lock, no ready file appears and this waits the full 30 seconds before
  // holding() stays false.
  holding_ = process_ != nullptr && waitForFile(ready_, 30);
}

LockHolder::~LockHolder() { letGo(); }

int LockHolder::letGo() {
  // Makes a second call harmless, such as the destructor's after an explicit letGo.
  if (process_ == nullptr) return -1;
  touch(release_);
  int code = waitHelper(process_);
  process_ = nullptr;
  return code;
}

}  // namespace qf::test
