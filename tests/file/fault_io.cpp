/*
 * Wraps file::systemIo() in a function table that counts, fails, shortens or records calls before
 * handing them on. Reads and writes pass through an inner function that applies the plan, then an
 * outer one that records the outcome. The plan, counters and event list are shared by every file
 * on this table, so the Nth write is counted across files.
 */
#include "file/fault_io.h"

#include <algorithm>
#include <cstdlib>

#include "file/io_methods.h"

namespace qf::test {

namespace {

FaultPlan gPlan;
int gWrites = 0;
int gReads = 0;
int gFailed = 0;
// Set when failWrite strikes with keepFailing; writes, truncates and syncs then fail until a new
// plan is set, while reads carry on.
bool gFailing = false;
bool gRecording = false;
std::vector<IoEvent> gEvents;

template <typename Result>
Result noted(IoEvent::Kind kind, platform::FileHandle file, std::uint64_t offset, std::uint64_t length,
             Result result, bool succeeded) {
  if (gRecording) gEvents.push_back({kind, file, offset, length, succeeded});
  return result;
}

std::int64_t readWithFaults(platform::FileHandle file, std::int64_t offset, void* buffer, std::size_t count) {
  ++gReads;
  if (gPlan.failRead != 0 && gReads >= gPlan.failRead) return -1;
  if (gPlan.failOneRead != 0 && gReads == gPlan.failOneRead) return -1;
  // A one-byte read stays whole, since halving it would ask for zero bytes. With shortRead 1, a
  // first read of 512 asks for 256, and faultyRead records 512 as not succeeded.
  if (gPlan.shortRead != 0 && gReads == gPlan.shortRead && count > 1) count /= 2;
  return file::systemIo().readAt(file, offset, buffer, count);
}

std::int64_t faultyRead(platform::FileHandle file, std::int64_t offset, void* buffer, std::size_t count) {
  std::int64_t got = readWithFaults(file, offset, buffer, count);
  return noted(IoEvent::Kind::read, file, static_cast<std::uint64_t>(offset), count, got,
               got == static_cast<std::int64_t>(count));
}

std::int64_t writeWithFaults(platform::FileHandle file, std::int64_t offset, const void* buffer, std::size_t count) {
  ++gWrites;
  // _Exit runs no destructors or exit handlers, so no cached data is flushed on the way out.
  if (gPlan.crashAtWrite != 0 && gWrites == gPlan.crashAtWrite) std::_Exit(kCrashExitCode);
  if (gFailing || (gPlan.failWrite != 0 && gWrites == gPlan.failWrite)) {
    gFailing = gPlan.keepFailing;
    ++gFailed;
    return -1;
  }
  // With a limit of 100, 20 bytes at offset 90 are cut to 10, and a write at 100 fails outright;
  // one ending exactly at 100 passes.
  if (gPlan.spaceLimit >= 0 && offset + static_cast<std::int64_t>(count) > gPlan.spaceLimit) {
    ++gFailed;
    if (offset >= gPlan.spaceLimit) return -1;
    count = static_cast<std::size_t>(gPlan.spaceLimit - offset);  // the disk fills in the middle
  }
  return file::systemIo().writeAt(file, offset, buffer, count);
}

std::int64_t faultyWrite(platform::FileHandle file, std::int64_t offset, const void* buffer, std::size_t count) {
  std::int64_t put = writeWithFaults(file, offset, buffer, count);
  return noted(IoEvent::Kind::write, file, static_cast<std::uint64_t>(offset), count, put,
               put == static_cast<std::int64_t>(count));
}

bool faultyTruncate(platform::FileHandle file, std::int64_t size) {
  if (gFailing) return false;
  return file::systemIo().truncate(file, size);
}

// Entries are matched to IoMethods by position, so their order must follow its declaration.
const file::IoMethods kFaultIo = {
    faultyRead,
    faultyWrite,
    [](platform::FileHandle file) { return file::systemIo().size(file); },
    faultyTruncate,
    [](platform::FileHandle file, std::uint64_t offset, std::uint64_t length, platform::LockKind kind) {
      platform::LockResult result = file::systemIo().lock(file, offset, length, kind);
      return noted(IoEvent::Kind::lock, file, offset, length, result, result == platform::LockResult::granted);
    },
    [](platform::FileHandle file, std::uint64_t offset, std::uint64_t length) {
      bool released = file::systemIo().unlock(file, offset, length);
      return noted(IoEvent::Kind::unlock, file, offset, length, released, released);
    },
    [](platform::FileHandle file) { return !gFailing && file::systemIo().sync(file); },
};

}  // namespace

void installFaultIo() { file::setIoForNewFiles(&kFaultIo); }
void removeFaultIo() { file::setIoForNewFiles(nullptr); }

void setFaultPlan(const FaultPlan& plan) {
  gPlan = plan;
  gWrites = gReads = gFailed = 0;
  gFailing = false;
}

void clearFaults() { setFaultPlan(FaultPlan{}); }
int writesSeen() { return gWrites; }
int readsSeen() { return gReads; }
int failedWrites() { return gFailed; }

void recordIo(bool on) {
  if (on) gEvents.clear();
  gRecording = on;
}

// This is the live list: calls recorded later can invalidate iterators and references into it.
const std::vector<IoEvent>& recordedIo() { return gEvents; }

// Replays the record up to position. An unlock removes only locks with exactly its offset and
// length, including duplicates; locks taken before recording began do not appear.
std::vector<IoEvent> locksHeldBefore(std::size_t position, std::intptr_t handle) {
  std::vector<IoEvent> held;
  for (std::size_t i = 0; i < position && i < gEvents.size(); ++i) {
    const IoEvent& event = gEvents[i];
    if (event.handle != handle || !event.succeeded) continue;
    if (event.kind == IoEvent::Kind::lock) held.push_back(event);
    if (event.kind == IoEvent::Kind::unlock) {
      std::erase_if(held, [&](const IoEvent& h) { return h.offset == event.offset && h.length == event.length; });
    }
  }
  return held;
}

}  // namespace qf::test
