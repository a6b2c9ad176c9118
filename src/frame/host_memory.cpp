/*
 * Passes block requests and releases on to the host's service table, which must be set before a
 * block is asked for.
 */
#include "frame/host_memory.h"

#include "frame/driver_state.h"

namespace qf {

void* hostAllocate(std::size_t size) {
  // The host takes a 32-bit size; without this test a request for 0x100000010 bytes would be cut
  // to 16.
  if (size > 0xFFFFFFF0u) return nullptr;
  return host()->allocate(static_cast<std::uint32_t>(size));
}

void hostRelease(void* block) {
  if (block != nullptr) host()->release(block);
}

}  // namespace qf
