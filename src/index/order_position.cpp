#include "index/order_position.h"

#include <cstring>

#include "expr/host_calls.h"
#include "expr/key_values.h"
#include "index/index_format.h"
#include "index/index_pages.h"
#include "index/order_tree.h"
#include "table/cursor.h"
#include "table/records.h"

namespace qf::index {

namespace {

// The reader's lock pattern: the index lock for the operation when the file
// is shared and nothing holds it yet.
class ReadLock {
 public:
  ReadLock(MethodCall& call, OrderTag& order) : call_(call), order_(order) {
    IndexFile& file = *order.file;
    if (file.lockState == kIndexUnlocked && file.shared) {
      locked_ = lockIndex(call, order, false) == 0 && file.lockState != kIndexUnlocked;
      failed_ = !locked_;
    }
  }
  ~ReadLock() {
    if (locked_) unlockIndex(call_, &order_, false);
  }
  bool failed() const { return failed_; }

 private:
  MethodCall& call_;
  OrderTag& order_;
  bool locked_ = false;
  bool failed_ = false;
};

}  // namespace

bool currentRecordKeyOf(MethodCall& call, OrderTag& order, std::vector<std::uint8_t>& key) {
  DbfArea& area = *call.area;
  if (area.eofFlag || area.recordNumber <= 0) return false;
  if (area.recordLoaded == 0 && table::readRecord(call, area.recordNumber) <= 0) return false;
  expr::CurrentAreaGuard current(*call.task);
  call.task->currentArea = call.wa->areaNumber;
  if (!expr::OrderConditionHolds(*call.task, keyDescriptionOf(order))) return false;
  std::uint8_t* result = expr::CurrentRecordKey(*call.task, keyDescriptionOf(order));
  if (result == nullptr) return false;
  std::size_t length = order.keyType == expr::kKeyCharacter ? call.task->resultLength : order.keyLength;
  if (length > order.keyLength) length = order.keyLength;
  key.assign(order.keyLength, order.pad);
  std::memcpy(key.data(), result, length);
  return true;
}

bool syncOrderToRecord(MethodCall& call, OrderTag& order) {
  std::vector<std::uint8_t> key;
  order.depth = -1;
  if (!currentRecordKeyOf(call, order, key)) return false;
  ReadLock lock(call, order);
  if (lock.failed()) return false;
  return positionOnKey(*order.file, order, key.data(), static_cast<std::uint32_t>(call.area->recordNumber));
}

std::uint32_t keyNumberOfRecord(MethodCall& call, OrderTag& order) {
  std::vector<std::uint8_t> key;
  if (!currentRecordKeyOf(call, order, key)) return 0;
  ReadLock lock(call, order);
  if (lock.failed()) return 0;
  const auto record = static_cast<std::uint32_t>(call.area->recordNumber);
  std::uint32_t seen = 0;
  std::uint32_t found = 0;
  bool walked = walkOrderKeys(*order.file, order, [&](const std::uint8_t* candidate, std::uint32_t number) {
    ++seen;
    if (found == 0 && number == record && compareOrderKeys(order, candidate, key.data()) == 0) found = seen;
    // An ascending order can stop at its key; a descending one needs the total.
    return found == 0 || order.descending != 0;
  });
  if (!walked || found == 0) return 0;
  return order.descending ? seen - found + 1 : found;
}

bool relativePositionOfRecord(MethodCall& call, OrderTag& order, double& position) {
  if (!syncOrderToRecord(call, order)) return false;
  double p = 0.5;
  for (int level = order.depth; level >= 0; --level) {
    const PositionLevel& at = order.positions[level];
    // The leaf level counts its entries from 1.
    double entry = level == order.depth ? at.entry - 1 : at.entry;
    p = at.keyCount > 0 ? (entry + p) / at.keyCount : 0.0;
  }
  position = order.descending ? 1.0 - p : p;
  return true;
}

bool goRelativePosition(MethodCall& call, OrderTag& order, double position) {
  if (position < 0) position = 0;
  if (position > 1) position = 1;
  if (order.descending) position = 1.0 - position;
  ReadLock lock(call, order);
  if (lock.failed()) return false;
  IndexFile& file = *order.file;
  std::uint32_t page = order.rootPage;
  std::uint8_t bytes[kIndexPageSize];
  for (int level = 0; level < kPositionLevels; ++level) {
    PageBuffer* buffer = getPage(file, page, false, &order);
    if (buffer == nullptr) return false;
    std::memcpy(bytes, buffer->image, sizeof bytes);
    buffer->referenced = 0;
    PageHeader header = PageHeader::decode(bytes);
    if (header.keyCount == 0) return false;
    auto chosen = static_cast<std::size_t>(position * header.keyCount);
    if (chosen >= header.keyCount) chosen = header.keyCount - 1u;
    // What is left of the position inside the chosen entry goes down a level.
    position = position * header.keyCount - static_cast<double>(chosen);
    if (header.leaf()) {
      DecodedLeaf leaf;
      if (!decodeLeaf(bytes, order.keyLength, order.pad, leaf) || chosen >= leaf.records.size()) {
        reportCode(kIndexFormat);
        return false;
      }
      return table::goRecord(call, static_cast<std::int32_t>(leaf.records[chosen])) > 0;
    }
    InteriorEntry entry;
    if (header.keyCount > interiorCapacity(order.keyLength) ||
        !decodeInteriorEntry(bytes, order.keyLength, chosen, entry) || entry.child % kIndexPageSize != 0 ||
        entry.child >= file.endOfFile) {
      reportCode(kIndexFormat);
      return false;
    }
    page = entry.child;
  }
  reportCode(kIndexFormat);
  return false;
}

}  // namespace qf::index
