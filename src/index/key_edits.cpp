// Adding and removing one key: a key that fits its leaf goes in where the
// leaf stands; otherwise, and for removals, the leaf's keys are changed as a
// list and the leaf stored again (split, shifted or freed as it needs). The
// levels above follow through the position stack.
#include "index/key_edits.h"

#include <algorithm>

#include "frame/errors.h"
#include "index/index_format.h"
#include "index/index_pages.h"
#include "index/leaf_insertion.h"
#include "index/order_search.h"
#include "index/tree_edits.h"

namespace qf::index {

namespace {

// Rounds of "split the leaf, search again" before a leaf that never takes
// the key counts as damaged; each round halves the leaf, so few are needed.
constexpr int kInsertRounds = 8;

// An edit starts with none of the order's buffers in use.
void releaseBuffers(OrderTag& order) {
  releaseReferencedPages(order);
}

bool editable(const OrderTag& order) {
  return order.file != nullptr && order.keyLength != 0 && order.keyLength <= kMaxKeyLength;
}

bool positioned(const OrderTag& order) { return order.depth >= 0 && order.depth < kPositionLevels; }

// The leaf index the order's position names: the key the new one goes
// before (the count: after the last).
std::size_t leafIndex(const OrderTag& order, int level, std::size_t count) {
  int entry = std::max<int>(order.positions[level].entry, 1);
  return std::min<std::size_t>(static_cast<std::size_t>(entry - 1), count);
}

enum class InPlace { Inserted, Failed, MustSplit, Rebuild };

// The key added where the leaf stands when it fits there (else the leaf is
// to be encoded again: split, as the leaf has no room, or whole, as its
// record field must widen or the page must be looked at as a list).
InPlace insertInPlace(TreeEdit& edit, int level, const std::uint8_t* key, std::uint32_t record,
                      const LeafSpot& spot) {
  OrderTag& order = edit.order;
  std::uint32_t position = order.positions[level].page;
  PageBuffer* buffer = editPage(edit, position);
  if (buffer == nullptr) return InPlace::Failed;
  std::size_t count = PageHeader::decode(buffer->image).keyCount;
  std::size_t index = leafIndex(order, level, count);
  const LeafSpot* seen = spot.valid && spot.page == position ? &spot : nullptr;
  switch (insertIntoLeaf(buffer->image, order.keyLength, order.pad, index, key, record, seen)) {
    case LeafInsertion::Inserted: break;
    case LeafInsertion::NoRoom: return InPlace::MustSplit;
    case LeafInsertion::Elsewise: return InPlace::Rebuild;
  }
  if (index < count) return InPlace::Inserted;
  // The leaf's greatest key is new: the levels above learn it.
  ChildEntry last{std::vector<std::uint8_t>(key, key + order.keyLength), record, position};
  return replaceChildEntry(edit, level - 1, {last}) ? InPlace::Inserted : InPlace::Failed;
}

InsertResult insertAtPosition(MethodCall& call, OrderTag& order, const std::uint8_t* key, std::uint32_t record,
                              bool search) {
  ReportScope scope;
  thread_local LeafSpot spot;  // large: kept, not made anew per key
  for (int round = 0; round < kInsertRounds; ++round) {
    spot.valid = false;
    if (search) {
      order.depth = -1;
      int mode = order.unique != 0 ? kSearchExact : kSearchInsertion;
      std::uint32_t found = descendToKey(call, order, key, order.keyLength, mode, order.rootPage, record, &spot);
      if (scope.failedHere()) return InsertResult::Failed;
      if (order.unique != 0 && found != 0) return InsertResult::Duplicate;
    }
    if (!positioned(order)) return damagedIndex(), InsertResult::Failed;
    int level = order.depth;
    TreeEdit edit{order, *order.file, {}};
    bool mustSplit = false;
    switch (insertInPlace(edit, level, key, record, spot)) {
      case InPlace::Inserted: return InsertResult::Inserted;
      case InPlace::Failed: return InsertResult::Failed;
      case InPlace::MustSplit: mustSplit = true; break;
      case InPlace::Rebuild: break;
    }
    thread_local LeafKeys keys;  // kept for its room
    if (!loadLeafKeys(edit, level, keys)) return InsertResult::Failed;
    edit.leafLayout = keys.layout;
    std::size_t index = leafIndex(order, level, keys.count());
    bool last = index == keys.count();
    keys.insert(index, key, record);
    LeafPlan plan{.lastChanged = last, .inserted = true, .insertedAt = index, .mustSplit = mustSplit};
    switch (storeLeafKeys(edit, level, keys, plan)) {
      case LeafStore::Stored: return InsertResult::Inserted;
      case LeafStore::Failed: return InsertResult::Failed;
      case LeafStore::NoRoom: break;
    }
    // No two pages hold the leaf with the new key: halve the leaf without
    // it and look for the key's place again.
    keys.erase(index);
    switch (storeLeafKeys(edit, level, keys, {.mustSplit = true})) {
      case LeafStore::Stored: break;
      case LeafStore::Failed: return InsertResult::Failed;
      case LeafStore::NoRoom: return damagedIndex(), InsertResult::Failed;
    }
    search = true;
  }
  return damagedIndex(), InsertResult::Failed;
}

bool deleteAtPosition(OrderTag& order) {
  int level = order.depth;
  TreeEdit edit{order, *order.file, {}};
  thread_local LeafKeys keys;  // kept for its room
  if (!loadLeafKeys(edit, level, keys)) return false;
  edit.leafLayout = keys.layout;
  int entry = order.positions[level].entry;
  if (entry < 1 || static_cast<std::size_t>(entry) > keys.count()) return damagedIndex();
  auto index = static_cast<std::size_t>(entry - 1);
  bool last = index + 1 == keys.count();
  keys.erase(index);
  if (keys.count() == 0) return removeEmptyLeaf(edit, level);
  switch (storeLeafKeys(edit, level, keys, {.lastChanged = last})) {
    case LeafStore::Stored: return true;
    case LeafStore::Failed: return false;
    case LeafStore::NoRoom: break;
  }
  return damagedIndex();
}

}  // namespace

InsertResult insertKey(MethodCall& call, OrderTag& order, const std::uint8_t* key, std::uint32_t record,
                       bool search) {
  if (!editable(order)) return damagedIndex(), InsertResult::Failed;
  releaseBuffers(order);
  InsertResult result = insertAtPosition(call, order, key, record, search);
  order.depth = -1;
  return result;
}

bool deleteKey(MethodCall& /*call*/, OrderTag& order) {
  bool deleted = editable(order) && positioned(order) ? (releaseBuffers(order), deleteAtPosition(order)) : damagedIndex();
  order.depth = -1;
  return deleted;
}

}  // namespace qf::index
