// Ciphering of record bytes and memo texts under the table password: the
// answers to the cipher hooks of the table and memo routines
// (table/cipher_hook_table.h), registered at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/records.h"

namespace qf::maintenance {

// Bytes 1 onward of a record, in place. Tables get a password only once
// encryption is built; until then no area has one and these are not reached.
void encryptRecord(const WORKAREA& wa, std::uint8_t* record, std::size_t length);
void decryptRecord(const WORKAREA& wa, std::uint8_t* record, std::size_t length);

// A memo text of an encrypted record, in place, on its way to and from the
// memo file. Picture and blob values are never ciphered.
void encryptMemoText(const WORKAREA& wa, std::uint8_t* text, std::size_t length);
void decryptMemoText(const WORKAREA& wa, std::uint8_t* text, std::size_t length);

}  // namespace qf::maintenance
