// The host's key translation around seeks (service slots 2 and 3).
#pragma once

#include <cstdint>

namespace qf::host {

// Turns `key` into the smallest key above every key that begins with it: the
// key read as one big-endian number plus one. A key of all 0xFF bytes stays.
void raiseKey(std::uint8_t* key, std::uint16_t length);
// Undoes raiseKey: the key minus one.
void lowerKey(std::uint8_t* key, std::uint16_t length);

}  // namespace qf::host
