/*
 * Hands out global memory that stays locked until release, with its handle stored just in front,
 * so the address alone is enough to free it.
 */
#include "file/memory_blocks.h"

#include <cstring>

#include "frame/errors.h"
#include "platform/platform.h"

namespace qf::file {

namespace {
// The block's memory handle is kept in front of the address handed out.
constexpr std::size_t kHandleRoom = sizeof(void*) < 8 ? 8 : sizeof(void*);
}  // namespace

void* allocateMemoryBlock(std::size_t size) {
  platform::GlobalHandle handle = platform::globalAlloc(size + kHandleRoom);
  void* base = handle != nullptr ? platform::globalLock(handle) : nullptr;
  if (base == nullptr) {
    // The lock failed after the allocation succeeded; the handle would leak otherwise.
    if (handle != nullptr) platform::globalFree(handle);
    reportCode(kMemoryOrb);
    return nullptr;
  }
  std::memcpy(base, &handle, sizeof handle);
  return static_cast<char*>(base) + kHandleRoom;
}

void releaseMemoryBlock(void* block) {
  if (block == nullptr) return;
  // Only the exact address handed out works here: the handle is read from the bytes before it.
  char* base = static_cast<char*>(block) - kHandleRoom;
  if (platform::isBadReadPtr(base, kHandleRoom)) return;
  platform::GlobalHandle handle;
  std::memcpy(&handle, base, sizeof handle);
  platform::globalUnlock(handle);
  platform::globalFree(handle);
}

}  // namespace qf::file
