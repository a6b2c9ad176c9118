#include "frame/write_refusal.h"

#include <unordered_map>
#include <utility>

namespace qf {

namespace {

// Kept beside the area rather than in it: the area record's layout is the
// host's. An entry counts only while the area's table is the one it was
// made for: a new open forgets what an older table at that address left.
std::unordered_map<const DbfArea*, WriteRefusal>& refusals() {
  static auto* kept = new std::unordered_map<const DbfArea*, WriteRefusal>;
  return *kept;
}

}  // namespace

void refuseWrites(DbfArea& area, WriteRefusal refusal) {
  refusal.requestedReadOnly = refusal.requestedReadOnly || area.readOnly != 0;
  // Orders that cannot be written make the table read-only as a whole: its
  // header is not written at the close either.
  if (refusal.kind == RefusalKind::indexReadOnly) area.readOnly = 1;
  refusals()[&area] = std::move(refusal);
}

const WriteRefusal* writeRefusalOf(const DbfArea& area) {
  auto found = refusals().find(&area);
  return found != refusals().end() ? &found->second : nullptr;
}

bool writesRefused(const DbfArea& area, Slot slot) {
  if (area.readOnly) return true;
  const WriteRefusal* refusal = writeRefusalOf(area);
  if (refusal == nullptr) return false;
  return !(refusal->kind == RefusalKind::indexMissing && slot == Slot::dbfOrderCreate);
}

void liftWriteRefusal(DbfArea& area) {
  auto found = refusals().find(&area);
  if (found == refusals().end()) return;
  if (found->second.kind == RefusalKind::indexReadOnly) area.readOnly = found->second.requestedReadOnly ? 1 : 0;
  refusals().erase(found);
}

void forgetWriteRefusal(const DbfArea& area) { refusals().erase(&area); }

}  // namespace qf
