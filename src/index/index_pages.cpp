#include "index/index_pages.h"

#include <algorithm>
#include <cstring>

#include "file/file_object.h"
#include "frame/errors.h"
#include "frame/host_memory.h"
#include "index/index_format.h"
#include "index/pager.h"
#include "table/cursor.h"
#include "table/locking.h"

namespace qf::index {

namespace {

constexpr table::LockRegion kLockRegion{kIndexLockByte, 1};

// A buffer of the caller's own, outside every pager.
PageBuffer* ownBuffer(std::uint32_t position) {
  auto* buffer = hostNew<PageBuffer>();
  if (buffer != nullptr) buffer->position = position;
  return buffer;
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

bool writePageImages(IndexFile& file, std::uint32_t position, const std::uint8_t* images, std::size_t pages) {
  const std::size_t bytes = pages * kIndexPageSize;
  if (file::writeAtBesideCache(file.file, position, images, bytes) != static_cast<std::int64_t>(bytes)) {
    reportCode(kFileWrite);
    return false;
  }
  return true;
}

bool writePageImage(IndexFile& file, std::uint32_t position, const std::uint8_t* image) {
  return writePageImages(file, position, image, 1);
}

bool writePage(IndexFile& file, PageBuffer& buffer) {
  Pager* pager = file.pager;
  if (pager != nullptr && pager->find(buffer.position) == &buffer) return pager->write(buffer);
  if (!writePageImage(file, buffer.position, buffer.image)) return false;
  buffer.dirty = 0;
  return true;
}

PageBuffer* getPage(IndexFile& file, std::uint32_t position, bool markDirty, OrderTag* order) {
  if (order != nullptr) return pagerOf(file).fetch(position, markDirty, true);
  PageBuffer* buffer = ownBuffer(position);
  if (buffer == nullptr) return nullptr;
  if (position % kIndexPageSize != 0 ||
      file::readAt(file.file, position, buffer->image, kIndexPageSize) != static_cast<std::int64_t>(kIndexPageSize)) {
    hostRelease(buffer);
    reportCode(kIndexPageRead);
    return nullptr;
  }
  buffer->dirty = markDirty ? 1 : 0;
  buffer->referenced = 1;
  return buffer;
}

PageBuffer* viewPage(IndexFile& file, std::uint32_t position) {
  return pagerOf(file).fetch(position, false, false);
}

void releasePage(PageBuffer* buffer) { hostRelease(buffer); }

void releaseReferencedPages(OrderTag& order) {
  if (order.file != nullptr && order.file->pager != nullptr) order.file->pager->releaseUsed();
}

PageBuffer* cachedPage(const OrderTag& order, std::uint32_t position) {
  Pager* pager = order.file != nullptr ? order.file->pager : nullptr;
  return pager != nullptr ? pager->find(position) : nullptr;
}

PageBuffer* newPage(IndexFile& file, std::uint32_t position, OrderTag* order) {
  if (order == nullptr) {
    PageBuffer* buffer = ownBuffer(position);
    if (buffer == nullptr) return nullptr;
    if (!writePageImage(file, position, buffer->image)) {
      hostRelease(buffer);
      return nullptr;
    }
    buffer->dirty = 1;
    buffer->referenced = 1;
    return buffer;
  }
  Pager& pager = pagerOf(file);
  if (PageBuffer* cached = pager.find(position)) {
    // What the page held before goes out first; then it starts empty.
    pager.journal(position, cached->image);
    if (!pager.write(*cached)) return nullptr;
    std::memset(cached->image, 0, sizeof cached->image);
    setLeafChecked(*cached, false);
    pager.markUsed(*cached);
    pager.markDirty(*cached);
    return cached;
  }
  PageBuffer* buffer = pager.adopt(position);
  if (buffer == nullptr) return nullptr;
  // Written at once, so that the file covers the page.
  if (!writePageImage(file, position, buffer->image)) {
    pager.forget(*buffer);
    return nullptr;
  }
  return buffer;
}

bool writeBackPages(IndexFile& file) { return file.pager == nullptr || file.pager->writeBack(); }

void discardPages(IndexFile& file) {
  if (file.pager == nullptr) return;
  if (file.pager->discard() > 0) reportCode(kFileWrite);
}

PageBuffer* allocatePage(IndexFile& file, std::uint32_t& position, OrderTag* order) {
  if (file.freeHead != 0 && file.freeHead != kNoPage) {
    std::uint32_t head = file.freeHead;
    PageBuffer* buffer = getPage(file, head, true, order);
    if (buffer != nullptr) {
      file.freeHead = readU32(buffer->image + 4);
      std::memset(buffer->image, 0, sizeof buffer->image);
      setLeafChecked(*buffer, false);
      position = head;
      return buffer;
    }
    file.freeHead = 0;  // a chain that cannot be read is forgotten
  }
  std::uint32_t end = file.endOfFile;
  if (end == kLockBytePage) end += kIndexPageSize;
  if (end % kIndexPageSize != 0 || end > kIndexFileLimit - kIndexPageSize) {
    // The next page would not be addressable: the file is full.
    reportCode(kFileWrite);
    return nullptr;
  }
  PageBuffer* buffer = newPage(file, end, order);
  if (buffer == nullptr) return nullptr;
  position = end;
  file.endOfFile = end + kIndexPageSize;
  return buffer;
}

bool freePage(IndexFile& file, std::uint32_t position, OrderTag* order) {
  PageBuffer* cached = order != nullptr && file.pager != nullptr ? file.pager->find(position) : nullptr;
  std::uint8_t image[kIndexPageSize];
  if (cached != nullptr) {
    std::memcpy(image, cached->image, sizeof image);
  } else if (file::readAt(file.file, position, image, sizeof image) != static_cast<std::int64_t>(sizeof image)) {
    reportCode(kIndexPageRead);
    return false;
  }
  if (file.pager != nullptr) file.pager->journal(position, image);
  // The chain word goes into a copy: a page whose write fails stays as the
  // cache had it, and no later flush writes a chain word the file never got.
  writeU32(image + 4, file.freeHead);
  if (!writePageImage(file, position, image)) return false;
  // No pager keeps a free page: another order may take it from the chain
  // and free it again, and a copy kept here would later give back the chain
  // word it had when this order let it go.
  if (cached != nullptr) file.pager->forget(*cached);
  file.freeHead = position;
  return true;
}

namespace {

// The change counter as the file holds it; false when it cannot be read.
bool readStoredCounter(IndexFile& file, std::uint32_t& counter) {
  std::uint8_t bytes[4];
  if (file::readAt(file.file, 8, bytes, sizeof bytes) != static_cast<std::int64_t>(sizeof bytes)) return false;
  counter = readU32BE(bytes);
  return true;
}

}  // namespace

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
    // Readers share the lock byte; a writer holds it alone, so it waits for
    // the readers and they for it.
    int result = table::waitForLock(file.file, kLockRegion,
                                    forUpdate ? platform::LockKind::exclusive : platform::LockKind::shared);
    task->lockWait = wait;
    call.wa->noWait = noWait;
    if (result != table::kLockGranted) return result;
  }
  std::uint32_t stored = 0;  // the file's fields are packed: no reference to one
  if (!readStoredCounter(file, stored)) {
    if (file.shared) table::releaseRegion(file.file, kLockRegion);
    reportError(kIndexHeaderRead, file.fullPath);
    return -1;
  }
  file.changeCounter = stored;
  if (file.changeCounter != file.counterSeen) {
    // Another process changed the file: nothing cached about it holds, and
    // nothing cached about it may be written over what it wrote.
    resetOrderCaches(call);
    file.counterSeen = file.changeCounter;
    std::int64_t size = file::fileSizeOf(file.file);
    file.endOfFile = size > 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(size, kIndexFileLimit)) : 0;
    discardPages(file);
    forEachOrder(call.wa, [&file](OrderTag& each) {
      if (each.file == &file) each.depth = -1;
    });
    if (file.directory != nullptr) file.directory->depth = -1;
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
  if (changed) {
    bool written = writeBackPages(file);
    // What did reach the file goes back to what it was, so that the file
    // holds the tree the lock found, not half of one change.
    if (!written && file.pager != nullptr && file.pager->journaling() && file.pager->rollBack()) {
      written = writeBackPages(file);
    }
    // Some pages may have changed on disk whatever the write back managed:
    // readers must drop what they cached of them.
    raiseChangeCounter(file);
    // After the unlock another process may change the file; a page kept to
    // be written later would land over its pages.
    if (!written && file.shared) discardPages(file);
  }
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

bool changeCounterUnmoved(IndexFile& file) {
  std::uint32_t counter = 0;
  return readStoredCounter(file, counter) && counter == file.counterSeen;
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
