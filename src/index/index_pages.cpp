#include "index/index_pages.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "file/file_object.h"
#include "frame/errors.h"
#include "frame/host_memory.h"
#include "index/index_format.h"
#include "index/page_positions.h"
#include "table/cursor.h"
#include "table/locking.h"

namespace qf::index {

namespace {

constexpr table::LockRegion kLockRegion{kIndexLockByte, 1};

PageBuffer* newBuffer(std::uint32_t position) {
  auto* buffer = hostNew<PageBuffer>();
  if (buffer != nullptr) {
    buffer->position = position;
    setLeafChecked(*buffer, false);
  }
  return buffer;
}

// Beside each order's list of buffers, a map from page position to buffer
// and the list's length and tail, so that finding a cached page and joining one cost
// no walk of the list. An order's entry lives exactly as long as its list is
// not empty; an entry whose head is not the order's (an order copied, or
// freed and its memory reused) is rebuilt from the list.
struct PageIndex {
  const PageBuffer* head = nullptr;
  PageBuffer* tail = nullptr;
  int count = 0;
  PagePositions byPosition;
  // Buffers marked referenced since the order's last release (some may have
  // been cleared by their reader since), so that a release touches those
  // and not the whole list.
  std::vector<PageBuffer*> referenced;
  // Buffers made dirty since the order's last flush, in the order they
  // were changed (some written since by an eviction), so that the flush
  // after every shared write touches those and not the whole list. Each
  // knows its place here (dirtySlot); one that leaves the list leaves a
  // hole, and the list closes its holes when they are half of it.
  std::vector<PageBuffer*> dirty;
  std::size_t dirtyHoles = 0;
};

// A buffer's place in its order's dirty list plus one, 0 when not listed,
// in reserved bytes 4 to 7 of the buffer (byte 0 is the leaf-check mark).
std::uint32_t dirtySlot(const PageBuffer& buffer) {
  std::uint32_t slot;
  std::memcpy(&slot, buffer.reserved512 + 4, sizeof slot);
  return slot;
}
void setDirtySlot(PageBuffer& buffer, std::uint32_t slot) { std::memcpy(buffer.reserved512 + 4, &slot, sizeof slot); }

void listDirty(PageIndex& index, PageBuffer* buffer) {
  if (dirtySlot(*buffer) != 0) return;
  index.dirty.push_back(buffer);
  setDirtySlot(*buffer, static_cast<std::uint32_t>(index.dirty.size()));
}

void clearDirtyList(PageIndex& index) {
  for (PageBuffer* b : index.dirty) {
    if (b != nullptr) setDirtySlot(*b, 0);
  }
  index.dirty.clear();
  index.dirtyHoles = 0;
}

void unlistDirty(PageIndex& index, PageBuffer* buffer) {
  std::uint32_t slot = dirtySlot(*buffer);
  if (slot == 0 || slot > index.dirty.size() || index.dirty[slot - 1] != buffer) return;
  index.dirty[slot - 1] = nullptr;
  setDirtySlot(*buffer, 0);
  if (++index.dirtyHoles * 2 < index.dirty.size()) return;
  std::erase(index.dirty, nullptr);
  index.dirtyHoles = 0;
  for (std::size_t i = 0; i < index.dirty.size(); ++i) setDirtySlot(*index.dirty[i], static_cast<std::uint32_t>(i + 1));
}

std::unordered_map<const OrderTag*, PageIndex>& pageIndexes() {
  static auto* indexes = new std::unordered_map<const OrderTag*, PageIndex>();
  return *indexes;
}

// The order whose entry was found last, and its entry: a page access asks
// for the same order's entry several times. Entries do not move in the map.
const OrderTag* lastOrder = nullptr;
PageIndex* lastIndex = nullptr;

void forgetIndex(const OrderTag& order) {
  if (lastOrder == &order) lastOrder = nullptr, lastIndex = nullptr;
  pageIndexes().erase(&order);
}

PageIndex* indexOf(const OrderTag& order) {
  if (order.pages == nullptr) {
    forgetIndex(order);
    return nullptr;
  }
  if (lastOrder != &order) {
    lastIndex = &pageIndexes()[&order];
    lastOrder = &order;
  }
  PageIndex& index = *lastIndex;
  if (index.head != order.pages) {
    index.byPosition.clear();
    index.referenced.clear();
    index.dirty.clear();
    index.dirtyHoles = 0;
    index.count = 0;
    for (PageBuffer* b = order.pages; b != nullptr; b = b->next, ++index.count) {
      index.byPosition.insert(b->position, b);  // the first of two alike is the one found
      if (b->referenced) index.referenced.push_back(b);
      setDirtySlot(*b, 0);
      if (b->dirty) listDirty(index, b);
      index.tail = b;
    }
    index.head = order.pages;
  }
  return &index;
}

PageBuffer* cached(const OrderTag& order, std::uint32_t position) {
  PageIndex* index = indexOf(order);
  if (index == nullptr) return nullptr;
  return index->byPosition.find(position);
}

// Marks a buffer of the order's list in use for the operation running.
void markReferenced(const OrderTag& order, PageBuffer* buffer) {
  if (buffer->referenced) return;
  buffer->referenced = 1;
  PageIndex* index = indexOf(order);
  if (index == nullptr) return;
  // Readers clear the flags of pages they are done with; forget those
  // before the list of marked buffers outgrows what is worth a walk.
  if (index->referenced.size() >= 64) {
    std::erase_if(index->referenced, [](const PageBuffer* b) { return b->referenced == 0; });
  }
  index->referenced.push_back(buffer);
}

// Marks a buffer of the order's list dirty; it joins the order's dirty list.
void markBufferDirty(const OrderTag& order, PageBuffer* buffer) {
  buffer->dirty = 1;
  if (PageIndex* index = indexOf(order)) listDirty(*index, buffer);
}

bool onPositionStack(const OrderTag& order, std::uint32_t position) {
  for (int level = 0; level <= order.depth && level < kPositionLevels; ++level) {
    if (order.positions[level].page == position) return true;
  }
  return false;
}

void unlink(OrderTag& order, PageBuffer* buffer) {
  PageIndex* index = indexOf(order);
  PageBuffer* previous = buffer->previous;
  (buffer->previous ? buffer->previous->next : order.pages) = buffer->next;
  if (buffer->next != nullptr) buffer->next->previous = buffer->previous;
  buffer->previous = buffer->next = nullptr;
  if (index == nullptr) return;
  if (index->tail == buffer) index->tail = previous;
  index->byPosition.erase(buffer->position, buffer);
  std::erase(index->referenced, buffer);
  unlistDirty(*index, buffer);
  --index->count;
  index->head = order.pages;
  if (order.pages == nullptr) forgetIndex(order);
}

void linkAfter(OrderTag& order, PageBuffer* after, PageBuffer* buffer) {
  PageIndex* index = indexOf(order);
  setDirtySlot(*buffer, 0);
  if (index != nullptr) {
    index->byPosition.insert(buffer->position, buffer);
    if (buffer->dirty) listDirty(*index, buffer);
    ++index->count;
  }
  if (after == nullptr) {
    buffer->previous = nullptr;
    buffer->next = order.pages;
    if (order.pages != nullptr) order.pages->previous = buffer;
    order.pages = buffer;
    if (index != nullptr) index->head = buffer;
    else indexOf(order);  // the first buffer: the index is built from it
    return;
  }
  buffer->previous = after;
  buffer->next = after->next;
  if (after->next != nullptr) after->next->previous = buffer;
  after->next = buffer;
  if (index != nullptr && index->tail == after) index->tail = buffer;
}

// A new buffer joins the order's list: at the tail while fewer than the
// capacity are cached; otherwise up to two buffers are evicted walking back
// from the tail, skipping the ones in use (referenced, on the position
// stack, dirty and not writable, the head), and the new one goes in where
// the walk stopped. When every candidate is in use the list grows.
void join(IndexFile& file, OrderTag& order, PageBuffer* buffer) {
  PageIndex* index = indexOf(order);
  if (index == nullptr || index->count < kPageBuffers) {
    linkAfter(order, index != nullptr ? index->tail : nullptr, buffer);
    return;
  }
  int evicted = 0;
  PageBuffer* at = index->tail;
  while (at != nullptr && at != order.pages && evicted < 2) {
    PageBuffer* previous = at->previous;
    bool inUse = at->referenced || onPositionStack(order, at->position);
    if (!inUse && at->dirty && !writePage(file, *at)) inUse = true;
    if (!inUse) {
      unlink(order, at);
      hostRelease(at);
      ++evicted;
    }
    at = previous;
  }
  linkAfter(order, at != nullptr ? at : order.pages, buffer);
}

// Every order of the area, in order-number order.
template <class Visit>
void forEachOrder(WORKAREA* wa, Visit visit) {
  if (wa == nullptr || wa->orders == nullptr) return;
  for (std::uint16_t i = 1; i <= wa->orderCount; ++i) {
    if (wa->orders[i] != nullptr) visit(*wa->orders[i]);
  }
}

}  // namespace

bool writePage(IndexFile& file, PageBuffer& buffer) {
  if (file::writeAt(file.file, buffer.position, buffer.image, kIndexPageSize) !=
      static_cast<std::int64_t>(kIndexPageSize)) {
    reportCode(kFileWrite);
    return false;
  }
  buffer.dirty = 0;
  return true;
}

namespace {

// The page through the order's cache (or a buffer of the caller's own
// without an order), marked in use for the operation when `use`.
PageBuffer* fetchPage(IndexFile& file, std::uint32_t position, bool markDirty, OrderTag* order, bool use) {
  if (order != nullptr) {
    if (PageBuffer* hit = cached(*order, position)) {
      if (use) markReferenced(*order, hit);
      if (markDirty) markBufferDirty(*order, hit);
      return hit;
    }
  }
  PageBuffer* buffer = newBuffer(position);
  if (buffer == nullptr) return nullptr;
  if (position % kIndexPageSize != 0 ||
      file::readAt(file.file, position, buffer->image, kIndexPageSize) != static_cast<std::int64_t>(kIndexPageSize)) {
    hostRelease(buffer);
    reportCode(kIndexPageRead);
    return nullptr;
  }
  setLeafChecked(*buffer, false);
  buffer->dirty = 0;
  if (order == nullptr) {
    buffer->dirty = markDirty ? 1 : 0;
    buffer->referenced = 1;
    return buffer;
  }
  buffer->referenced = 1;  // not evicted by its own joining
  join(file, *order, buffer);
  buffer->referenced = 0;
  if (use) markReferenced(*order, buffer);
  if (markDirty) markBufferDirty(*order, buffer);
  return buffer;
}

}  // namespace

PageBuffer* getPage(IndexFile& file, std::uint32_t position, bool markDirty, OrderTag* order) {
  return fetchPage(file, position, markDirty, order, true);
}

PageBuffer* viewPage(IndexFile& file, std::uint32_t position, OrderTag& order) {
  return fetchPage(file, position, false, &order, false);
}

void releasePage(PageBuffer* buffer) { hostRelease(buffer); }

void releaseReferencedPages(OrderTag& order) {
  PageIndex* index = indexOf(order);
  if (index == nullptr) return;
  for (PageBuffer* b : index->referenced) b->referenced = 0;
  index->referenced.clear();
}

PageBuffer* cachedPage(const OrderTag& order, std::uint32_t position) { return cached(order, position); }

PageBuffer* newPage(IndexFile& file, std::uint32_t position, OrderTag* order) {
  PageBuffer* buffer = order != nullptr ? cached(*order, position) : nullptr;
  if (buffer != nullptr) {
    // What the page held before goes out first; then it starts empty.
    if (!writePage(file, *buffer)) return nullptr;
    std::memset(buffer->image, 0, sizeof buffer->image);
    setLeafChecked(*buffer, false);
  } else {
    buffer = newBuffer(position);
    if (buffer == nullptr) return nullptr;
    if (order != nullptr) join(file, *order, buffer);
    if (!writePage(file, *buffer)) {
      if (order != nullptr) unlink(*order, buffer);
      hostRelease(buffer);
      return nullptr;
    }
  }
  if (order != nullptr) {
    buffer->referenced = 0;
    markReferenced(*order, buffer);
    markBufferDirty(*order, buffer);
  } else {
    buffer->dirty = 1;
    buffer->referenced = 1;
  }
  return buffer;
}

bool flushPages(OrderTag& order, bool drop) {
  if (!drop) {
    PageIndex* index = indexOf(order);
    if (index == nullptr) return true;
    // In the order they were changed, children before the pages that
    // point at them; a failed write leaves the rest listed.
    for (PageBuffer* b : index->dirty) {
      if (b != nullptr && b->dirty && !writePage(*order.file, *b)) return false;
    }
    clearDirtyList(*index);
    return true;
  }
  for (PageBuffer* b = order.pages; b != nullptr;) {
    if (b->dirty && !writePage(*order.file, *b)) return false;  // with drop the list now starts here
    PageBuffer* next = b->next;
    if (drop) {
      unlink(order, b);
      hostRelease(b);
    }
    b = next;
  }
  return true;
}

PageBuffer* allocatePage(IndexFile& file, std::uint32_t& position, OrderTag* order) {
  if (file.freeHead != 0 && file.freeHead != kNoPage) {
    std::uint32_t head = file.freeHead;
    PageBuffer* buffer = getPage(file, head, true, order);
    if (buffer != nullptr) {
      file.freeHead = readU32(buffer->image + 4);
      std::memset(buffer->image, 0, sizeof buffer->image);
      setLeafChecked(*buffer, false);
      file.headerChanged = 1;
      position = head;
      return buffer;
    }
    file.freeHead = 0;  // a chain that cannot be read is forgotten
  }
  position = file.endOfFile;
  file.endOfFile += kIndexPageSize;
  return newPage(file, position, order);
}

bool freePage(IndexFile& file, std::uint32_t position, OrderTag* order) {
  PageBuffer* buffer = getPage(file, position, true, order);
  if (buffer == nullptr) return false;
  writeU32(buffer->image + 4, file.freeHead);
  setLeafChecked(*buffer, false);
  bool written = writePage(file, *buffer);
  buffer->referenced = 0;
  if (order == nullptr) {
    releasePage(buffer);
  } else if (written) {
    // No order keeps a copy of a free page: another order of the file may
    // take it from the chain and free it again, and a copy kept here would
    // later give back the chain word it had when this order let it go.
    unlink(*order, buffer);
    hostRelease(buffer);
  }
  if (!written) return false;
  file.freeHead = position;
  file.headerChanged = 1;
  return true;
}

int lockIndex(MethodCall& call, OrderTag& order, bool forUpdate) {
  IndexFile& file = *order.file;
  if (file.lockState != kIndexUnlocked) {
    if (!forUpdate || file.lockState != kIndexReadLocked) return 0;
    // An update on a read lock takes the lock anew.
    table::releaseRegion(file.file, kLockRegion);
    file.lockState = kIndexUnlocked;
  }
  if (file.shared) {
    TaskContext* task = call.task;
    std::uint16_t wait = task->lockWait;
    std::int32_t noWait = call.wa->noWait;
    task->lockWait = std::max<std::uint16_t>(wait, 1);
    call.wa->noWait = 0;
    int result = table::waitForLock(file.file, kLockRegion);
    task->lockWait = wait;
    call.wa->noWait = noWait;
    if (result != table::kLockGranted) return result;
  }
  std::uint8_t counter[4];
  if (file::readAt(file.file, 8, counter, sizeof counter) != static_cast<std::int64_t>(sizeof counter)) {
    if (file.shared) table::releaseRegion(file.file, kLockRegion);
    reportError(kIndexHeaderRead, file.fullPath);
    return -1;
  }
  file.changeCounter = readU32BE(counter);
  if (file.changeCounter != file.counterSeen) {
    // Another process changed the file: nothing cached about it holds.
    resetOrderCaches(call);
    file.counterSeen = file.changeCounter;
    std::int64_t size = file::fileSizeOf(file.file);
    file.endOfFile = size > 0 ? static_cast<std::uint32_t>(size) : 0;
    forEachOrder(call.wa, [](OrderTag& each) {
      flushPages(each, true);
      each.depth = -1;
    });
    // A changed record keeps its buffer: reading it again would lose the changes.
    table::reloadUnlessChanged(*call.area);
  }
  file.lockState = !file.shared ? kIndexExclusive : forUpdate ? kIndexUpdateLocked : kIndexReadLocked;
  return 0;
}

namespace {

void unlockFile(IndexFile& file) {
  if (file.lockState != kIndexExclusive && file.lockState != kIndexUnlocked) {
    table::releaseRegion(file.file, kLockRegion);
  }
  file.lockState = kIndexUnlocked;
}

}  // namespace

void unlockIndex(MethodCall& call, OrderTag* order, bool changed) {
  if (order == nullptr) {
    forEachOrder(call.wa, [](OrderTag& each) {
      if (each.file != nullptr) unlockFile(*each.file);
    });
    return;
  }
  IndexFile& file = *order->file;
  if (changed && flushPages(*order, false)) raiseChangeCounter(file);
  unlockFile(file);
}

bool raiseChangeCounter(IndexFile& file) {
  std::uint8_t counter[4];
  writeU32BE(counter, file.changeCounter + 1);
  if (file::writeAt(file.file, 8, counter, sizeof counter) != static_cast<std::int64_t>(sizeof counter)) {
    reportCode(kFileWrite);
    return false;
  }
  file.changeCounter = file.counterSeen = file.changeCounter + 1;
  return true;
}

void resetOrderCaches(MethodCall& call) {
  forEachOrder(call.wa, [](OrderTag& order) {
    order.scopeTopPosition = order.scopeBottomPosition = 0;
    order.firstInScope = order.lastInScope = 0;
    hostRelease(order.firstKeyInScope);
    hostRelease(order.lastKeyInScope);
    order.firstKeyInScope = order.lastKeyInScope = nullptr;
    hostRelease(order.sortedQuery);
    order.sortedQuery = nullptr;
    order.sortedQueryHead = 0;
    order.cacheWord = 0;
  });
}

}  // namespace qf::index
