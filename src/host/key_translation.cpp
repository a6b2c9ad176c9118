/*
 * Steps a key to its neighbour as one big-endian number, carrying or borrowing through the
 * trailing bytes: 41 FF becomes 42 00 and back.
 */
#include "host/key_translation.h"

namespace qf::host {

void raiseKey(std::uint8_t* key, std::uint16_t length) {
  int i = length - 1;
  while (i >= 0 && key[i] == 0xFF) --i;
  if (i < 0) return;  // nothing lies above: leave it
  ++key[i];
  for (int j = i + 1; j < length; ++j) key[j] = 0x00;
}

void lowerKey(std::uint8_t* key, std::uint16_t length) {
  int i = length - 1;
  while (i >= 0 && key[i] == 0x00) --i;
  // An all-zero key has nothing below it and stays.
  if (i < 0) return;
  --key[i];
  for (int j = i + 1; j < length; ++j) key[j] = 0xFF;
}

}  // namespace qf::host
