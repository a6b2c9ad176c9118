// The record cipher: a byte-wise stream cipher keyed by 8 key bytes, used for
// the data bytes of records (everything after the deletion flag) and the
// memo texts of encrypted records. It hides the bytes from a casual look; it
// is not strong encryption (anyone with the file and some patience recovers
// the data), and the documentation says so.
//
// The two multipliers are part of the file format: every build that must
// read a table encrypted by another has the same values (docs/maintenance.md).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/records.h"

namespace qf::maintenance {

inline constexpr std::size_t kKeyLength = 8;
// Mixed into the seed, once per key word.
inline constexpr std::uint32_t kSeedMultiplier = 0x00004E35u;
// Advances the stream state after every byte.
inline constexpr std::uint32_t kStreamMultiplier = 0x9E3779B1u;

// `length` bytes at `data`, in place, under `key`.
void encryptBytes(const std::uint8_t* key, std::uint8_t* data, std::size_t length);
void decryptBytes(const std::uint8_t* key, std::uint8_t* data, std::size_t length);

// The area key of a password: its first 8 characters (the rest ignored,
// the caller's text left as it is), zero-padded and enciphered under
// themselves. The copy made on the way is wiped.
void deriveKey(const char* password, std::uint8_t* key);

// What an encrypted table's header keeps to tell the key it was encrypted
// under from another (never 0, so that 0 means "not known"): a password
// typed wrongly is refused by the conversions instead of scrambling the table.
std::uint32_t keyCheckOf(const std::uint8_t* key);

// Overwrites `length` bytes in a way the compiler keeps.
void wipe(void* bytes, std::size_t length);

// Bytes 1 onward of a record, in place, under the area's key.
void encryptRecord(const WORKAREA& wa, std::uint8_t* record, std::size_t length);
void decryptRecord(const WORKAREA& wa, std::uint8_t* record, std::size_t length);

// A memo text of an encrypted record, in place, on its way to and from the
// memo file. Picture and blob values are never ciphered.
void encryptMemoText(const WORKAREA& wa, std::uint8_t* text, std::size_t length);
void decryptMemoText(const WORKAREA& wa, std::uint8_t* text, std::size_t length);

}  // namespace qf::maintenance
