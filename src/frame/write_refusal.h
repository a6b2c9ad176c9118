// Why an area open for writing takes no writes: its structural index
// cannot follow them (read-only, missing, damaged or held by another
// process). The write-permission step of the prologue is the one place
// that asks; every method that changes the table or its memos runs it.
#pragma once

#include <string>

#include "frame/method_table.h"
#include "frame/records.h"

namespace qf {

enum class RefusalKind {
  indexReadOnly,  // the orders can be read but not kept: the table is read-only
  indexMissing,   // the table says it has one and it is gone
  indexDamaged,   // it cannot be opened as an index
  indexUnavailable,  // it exists but cannot be opened (another process holds it)
};

struct WriteRefusal {
  RefusalKind kind = RefusalKind::indexMissing;
  std::string indexPath;  // the structural index's full path
  std::string reason;     // the text of every refusal: names the file and says what mends it
  bool requestedReadOnly = false;  // the area was opened read-only anyway
};

// Refuses the area's writes from now on.
void refuseWrites(DbfArea& area, WriteRefusal refusal);
// The area's refusal, or null when it takes writes (or is read-only only
// because it was opened so).
const WriteRefusal* writeRefusalOf(const DbfArea& area);
// True when `slot` may not write the area: read-only, or refused and the
// method is not the one that mends the refusal (an order creation makes a
// missing structural index again).
bool writesRefused(const DbfArea& area, Slot slot);
// The area takes writes again (read-only only when it was opened so).
void liftWriteRefusal(DbfArea& area);
// Forgets any refusal kept for an area record (a new table in it).
void forgetWriteRefusal(const DbfArea& area);

}  // namespace qf
