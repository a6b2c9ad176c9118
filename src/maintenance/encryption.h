// Table encryption: the area's key (dbfSetPassword) and the conversion of a
// whole table to and from its encrypted form (dbfEncryptDbf, dbfDecryptDbf).
// The cipher itself is record_cipher.h; what it is worth is said there.
#pragma once

#include <cstdint>

#include "frame/prologue.h"
#include "maintenance/pack_note.h"

namespace qf::maintenance {

// Header bytes 16 to 19 (reserved in the format, ignored by readers) keep the
// key check of the key an encrypted table was encrypted under; 0 when the
// table is plain or was encrypted by a writer that keeps none.
inline constexpr int kKeyCheckOffset = 16;
std::uint32_t storedKeyCheck(const DbfArea& area);

// False when the table says it was encrypted under another key than the
// area's (or the area has none): its records cannot be read as they are.
bool areaKeyFitsTable(const WORKAREA& wa);

// Puts back the records and memo texts of the chunk a stopped encryption or
// decryption was converting (its note), and removes the note: every record
// and text is then in one form or the other, as its flag says. False after
// a report.
bool undoStoppedConversion(MethodCall& call, const PackNote& note);

}  // namespace qf::maintenance
