// Table encryption: the area's key (dbfSetPassword) and the conversion of a
// whole table to and from its encrypted form (dbfEncryptDbf, dbfDecryptDbf).
// The cipher itself is record_cipher.h; what it is worth is said there.
#pragma once

#include <cstdint>

#include "frame/records.h"

namespace qf::maintenance {

// Header bytes 16 to 19 (reserved in the format, ignored by readers) keep the
// key check of the key an encrypted table was encrypted under; 0 when the
// table is plain or was encrypted by a writer that keeps none.
inline constexpr int kKeyCheckOffset = 16;
std::uint32_t storedKeyCheck(const DbfArea& area);

// False when the table says it was encrypted under another key than the
// area's (or the area has none): its records cannot be read as they are.
bool areaKeyFitsTable(const WORKAREA& wa);

}  // namespace qf::maintenance
