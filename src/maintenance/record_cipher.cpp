/*
 * Puts the four functions defined here into the table layer's cipher hooks at start-up, through a
 * static registrar. Each function leaves the bytes it gets as they are, so record and memo text
 * pass through unchanged.
 */
#include "maintenance/record_cipher.h"

#include "frame/hook_registrar.h"
#include "table/cipher_hook_table.h"

namespace qf::maintenance {

void encryptRecord(const WORKAREA&, std::uint8_t*, std::size_t) {}
void decryptRecord(const WORKAREA&, std::uint8_t*, std::size_t) {}

void encryptMemoText(const WORKAREA&, std::uint8_t*, std::size_t) {}
void decryptMemoText(const WORKAREA&, std::uint8_t*, std::size_t) {}

namespace {

const HookRegistrar registrar([] {
  table::cipherHooks = table::CipherHooks{
      .encryptRecord = encryptRecord,
      .decryptRecord = decryptRecord,
      .encryptMemoText = encryptMemoText,
      .decryptMemoText = decryptMemoText,
  };
});

}  // namespace

}  // namespace qf::maintenance
