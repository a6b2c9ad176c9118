#include "maintenance/record_cipher.h"

namespace qf::maintenance {

void encryptRecord(const WORKAREA&, std::uint8_t*, std::size_t) {}
void decryptRecord(const WORKAREA&, std::uint8_t*, std::size_t) {}

void encryptMemoText(const WORKAREA&, std::uint8_t*, std::size_t) {}
void decryptMemoText(const WORKAREA&, std::uint8_t*, std::size_t) {}

}  // namespace qf::maintenance
