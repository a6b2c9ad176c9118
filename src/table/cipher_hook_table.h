// Ciphering of record bytes and memo texts under the table password, for the
// record routines and the memo file. The maintenance layer registers its
// routines (maintenance/record_cipher.cpp); the defaults leave the bytes as
// they are, which is what a table without a password needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/records.h"

namespace qf::table {

struct CipherHooks {
  // Bytes 1 onward of a record, in place.
  void (*encryptRecord)(const WORKAREA& wa, std::uint8_t* record, std::size_t length) =
      [](const WORKAREA&, std::uint8_t*, std::size_t) {};
  void (*decryptRecord)(const WORKAREA& wa, std::uint8_t* record, std::size_t length) =
      [](const WORKAREA&, std::uint8_t*, std::size_t) {};
  // A memo text of an encrypted record, in place, on its way to and from the
  // memo file. Picture and blob values are never ciphered.
  void (*encryptMemoText)(const WORKAREA& wa, std::uint8_t* text, std::size_t length) =
      [](const WORKAREA&, std::uint8_t*, std::size_t) {};
  void (*decryptMemoText)(const WORKAREA& wa, std::uint8_t* text, std::size_t length) =
      [](const WORKAREA&, std::uint8_t*, std::size_t) {};
};

inline constinit CipherHooks cipherHooks{};

}  // namespace qf::table
