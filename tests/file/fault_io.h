// A file backend for the driver linked into the test executable that fails
// on command: the Nth write, every write from then on, writes past a size
// (a full disk), a short read, or a stop of the whole process just before a
// chosen write, leaving on disk exactly the bytes written so far (a crash).
// Installed for files opened after installFaultIo(); a cleared plan passes
// everything through, so files opened under it keep working afterwards.
#pragma once

#include <cstdint>
#include <vector>

namespace qf::test {

inline constexpr int kCrashExitCode = 86;

struct FaultPlan {
  int failWrite = 0;                 // the Nth write from now fails (1 = the next)
  bool keepFailing = false;          // ... and so does every write after it
  std::int64_t spaceLimit = -1;      // bytes beyond this file offset are never written
  int shortRead = 0;                 // the Nth read from now returns half its bytes
  int failRead = 0;                  // the Nth read from now fails, and every later one
  int failOneRead = 0;               // the Nth read from now fails, the others work
  int crashAtWrite = 0;              // the process exits before the Nth write
};

// Files the linked driver opens from now on use the fault backend.
void installFaultIo();
// Back to the system's functions for files opened from now on.
void removeFaultIo();
// The plan in force for every file on the fault backend; counts start anew.
void setFaultPlan(const FaultPlan& plan);
void clearFaults();
int writesSeen();
int readsSeen();
int failedWrites();

// Lock calls, reads and writes on the fault backend, in the order they were
// made, while recording is on (the plan's counts are not touched).
struct IoEvent {
  enum class Kind { lock, unlock, read, write };
  Kind kind;
  std::intptr_t handle;   // the system handle of the file
  std::uint64_t offset;
  std::uint64_t length;   // the region's length, or the bytes asked to be read or written
  bool succeeded;         // a lock granted, an unlock, or a read or write of them all
};
// Starts a new record (on) or stops recording (off, the record is kept).
void recordIo(bool on);
const std::vector<IoEvent>& recordedIo();
// The regions `handle` held just before the `position`th event of the record.
std::vector<IoEvent> locksHeldBefore(std::size_t position, std::intptr_t handle);

}  // namespace qf::test
