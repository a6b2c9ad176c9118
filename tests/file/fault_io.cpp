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
bool gFailing = false;

std::int64_t faultyRead(platform::FileHandle file, std::int64_t offset, void* buffer, std::size_t count) {
  ++gReads;
  if (gPlan.failRead != 0 && gReads >= gPlan.failRead) return -1;
  if (gPlan.failOneRead != 0 && gReads == gPlan.failOneRead) return -1;
  if (gPlan.shortRead != 0 && gReads == gPlan.shortRead && count > 1) count /= 2;
  return file::systemIo().readAt(file, offset, buffer, count);
}

std::int64_t faultyWrite(platform::FileHandle file, std::int64_t offset, const void* buffer, std::size_t count) {
  ++gWrites;
  if (gPlan.crashAtWrite != 0 && gWrites == gPlan.crashAtWrite) std::_Exit(kCrashExitCode);
  if (gFailing || (gPlan.failWrite != 0 && gWrites == gPlan.failWrite)) {
    gFailing = gPlan.keepFailing;
    ++gFailed;
    return -1;
  }
  if (gPlan.spaceLimit >= 0 && offset + static_cast<std::int64_t>(count) > gPlan.spaceLimit) {
    ++gFailed;
    if (offset >= gPlan.spaceLimit) return -1;
    count = static_cast<std::size_t>(gPlan.spaceLimit - offset);  // the disk fills in the middle
  }
  return file::systemIo().writeAt(file, offset, buffer, count);
}

bool faultyTruncate(platform::FileHandle file, std::int64_t size) {
  if (gFailing) return false;
  return file::systemIo().truncate(file, size);
}

const file::IoMethods kFaultIo = {
    faultyRead,
    faultyWrite,
    [](platform::FileHandle file) { return file::systemIo().size(file); },
    faultyTruncate,
    [](platform::FileHandle file, std::uint64_t offset, std::uint64_t length) {
      return file::systemIo().lock(file, offset, length);
    },
    [](platform::FileHandle file, std::uint64_t offset, std::uint64_t length) {
      return file::systemIo().unlock(file, offset, length);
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

}  // namespace qf::test
