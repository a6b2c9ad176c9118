#include "index/pager.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "file/file_object.h"
#include "frame/errors.h"
#include "frame/index_cache_entry.h"
#include "frame/host_memory.h"
#include "index/index_format.h"
#include "index/index_pages.h"

namespace qf::index {

namespace {

// Every buffer of every pager, most recently used first. The budget evicts
// from the tail.
struct PageBudget {
  std::size_t capacity = kDefaultPageBudgetBytes / sizeof(PageBuffer);
  std::size_t buffers = 0;
  std::size_t peak = 0;
  PageBuffer* head = nullptr;
  PageBuffer* tail = nullptr;
};

PageBudget budget;

// Buffers of pages that left a pager, kept for the next page that comes in:
// the host's allocator books every block, and appends that evict a page and
// read one for nearly every key spent a tenth of their time there. They go
// back to the host when no pager holds a page.
constexpr std::size_t kSpareBuffers = 64;
PageBuffer* spare[kSpareBuffers];
std::size_t spareCount = 0;

// Zero-filled, as the host gives its blocks.
PageBuffer* newBuffer() {
  if (spareCount == 0) return hostNew<PageBuffer>();
  PageBuffer* buffer = spare[--spareCount];
  std::memset(buffer, 0, sizeof *buffer);
  return buffer;
}

void releaseBuffer(PageBuffer* buffer) {
  if (spareCount < kSpareBuffers) {
    spare[spareCount++] = buffer;
  } else {
    hostRelease(buffer);
  }
  if (budget.buffers == 0) {
    while (spareCount > 0) hostRelease(spare[--spareCount]);
  }
}

// Bookkeeping in the buffer's reserved bytes: byte 0 is the leaf-check mark
// (index_pages.h), byte 1 the used-again mark, 4 to 7 the place in the
// pager's dirty list plus one, 8 on the owning pager.
constexpr std::size_t kDirtySlotAt = 4;
constexpr std::size_t kOwnerAt = 8;
static_assert(kOwnerAt + sizeof(Pager*) <= sizeof(PageBuffer::reserved512));

std::uint32_t dirtySlot(const PageBuffer& buffer) {
  std::uint32_t slot;
  std::memcpy(&slot, buffer.reserved512 + kDirtySlotAt, sizeof slot);
  return slot;
}
void setDirtySlot(PageBuffer& buffer, std::uint32_t slot) {
  std::memcpy(buffer.reserved512 + kDirtySlotAt, &slot, sizeof slot);
}
Pager* ownerOf(const PageBuffer& buffer) {
  Pager* owner;
  std::memcpy(&owner, buffer.reserved512 + kOwnerAt, sizeof owner);
  return owner;
}
void setOwner(PageBuffer& buffer, Pager* owner) { std::memcpy(buffer.reserved512 + kOwnerAt, &owner, sizeof owner); }

void unlinkUse(PageBuffer& buffer) {
  (buffer.previous != nullptr ? buffer.previous->next : budget.head) = buffer.next;
  (buffer.next != nullptr ? buffer.next->previous : budget.tail) = buffer.previous;
  buffer.previous = buffer.next = nullptr;
}

void linkFirst(PageBuffer& buffer) {
  buffer.previous = nullptr;
  buffer.next = budget.head;
  (budget.head != nullptr ? budget.head->previous : budget.tail) = &buffer;
  budget.head = &buffer;
}

// A hit only marks the buffer used again (byte 1 of its reserved bytes):
// moving it in the list on every access cost more than the misses it saved.
constexpr std::size_t kUsedAgainAt = 1;
void touch(PageBuffer& buffer) { buffer.reserved512[kUsedAgainAt] = 1; }

// Before a buffer is added past the budget: up to two buffers go, walking
// forward from the oldest. One used again since it was last passed goes to
// the front instead (a second chance), as do the ones in use. When every
// buffer walked is in use the cache grows past the budget (a descent must
// finish) and shrinks again as pages fall out of use.
void makeRoom() {
  if (budget.buffers < budget.capacity) return;
  int evicted = 0;
  int passed = 0;  // buffers in use walked past
  // Each buffer is moved at most once a walk (its mark goes), so the walk
  // ends; marks are set once a hit, so walks cost a few steps on average.
  std::size_t steps = budget.buffers;
  for (PageBuffer* at = budget.tail; at != nullptr && evicted < 2 && passed < 64 && steps > 0; --steps) {
    PageBuffer* newer = at->previous;
    Pager* owner = ownerOf(*at);
    if (at->reserved512[kUsedAgainAt] != 0) {
      at->reserved512[kUsedAgainAt] = 0;
      unlinkUse(*at);
      linkFirst(*at);
    } else if (owner != nullptr && owner->evictable(*at) && owner->evict(*at)) {
      ++evicted;
    } else {
      ++passed;
    }
    at = newer;
  }
}

void trimToBudget() {
  for (PageBuffer* at = budget.tail; at != nullptr && budget.buffers > budget.capacity;) {
    PageBuffer* newer = at->previous;
    Pager* owner = ownerOf(*at);
    if (owner != nullptr && owner->evictable(*at)) owner->evict(*at);
    at = newer;
  }
}

}  // namespace

PageBudgetFigures pageBudgetFigures() {
  return {budget.capacity * sizeof(PageBuffer), budget.buffers * sizeof(PageBuffer), budget.peak * sizeof(PageBuffer),
          budget.buffers};
}

PageBudgetFigures setPageBudget(std::size_t bytes) {
  if (bytes != 0) {
    budget.capacity = std::max(bytes / sizeof(PageBuffer), kMinimumPageBuffers);
    trimToBudget();
  }
  return pageBudgetFigures();
}

void resetPeakPageBytes() { budget.peak = budget.buffers; }

Pager::~Pager() {
  assert(dirtyCount_ == 0 && "a pager goes only once its pages are written or discarded");
  discard();
}

void Pager::add(PageBuffer& buffer) {
  setOwner(buffer, this);
  buffer.reserved512[kUsedAgainAt] = 0;
  setDirtySlot(buffer, 0);
  byPosition_.insert(buffer.position, &buffer);
  ++count_;
  linkFirst(buffer);
  budget.peak = std::max(budget.peak, ++budget.buffers);
}

void Pager::remove(PageBuffer& buffer) {
  byPosition_.erase(buffer.position, &buffer);
  std::erase(used_, &buffer);
  unlistDirty(buffer);
  unlinkUse(buffer);
  --count_;
  --budget.buffers;
  setOwner(buffer, nullptr);
  releaseBuffer(&buffer);
}

PageBuffer* Pager::fetch(std::uint32_t position, bool dirty, bool use) {
  PageBuffer* buffer = byPosition_.find(position);
  if (buffer == nullptr) {
    if (cachedOnly_) {
      missedCachedOnly_ = true;
      return nullptr;
    }
    makeRoom();
    buffer = newBuffer();
    if (buffer == nullptr) return nullptr;
    buffer->position = position;
    if (position % kIndexPageSize != 0 ||
        file::readAtBesideCache(file_.file, position, buffer->image, kIndexPageSize) != static_cast<std::int64_t>(kIndexPageSize)) {
      releaseBuffer(buffer);
      reportCode(kIndexPageRead);
      return nullptr;
    }
    setLeafChecked(*buffer, false);
    add(*buffer);
  } else {
    touch(*buffer);
  }
  if (use) markUsed(*buffer);
  if (dirty) markDirty(*buffer);
  return buffer;
}

PageBuffer* Pager::adopt(std::uint32_t position) {
  assert(byPosition_.find(position) == nullptr);
  makeRoom();
  PageBuffer* buffer = newBuffer();
  if (buffer == nullptr) return nullptr;
  buffer->position = position;
  setLeafChecked(*buffer, false);
  add(*buffer);
  markUsed(*buffer);
  markDirty(*buffer);
  return buffer;
}

void Pager::markUsed(PageBuffer& buffer) {
  if (buffer.referenced) return;
  buffer.referenced = 1;
  // Readers clear the flags of pages they are done with; forget those
  // before the list outgrows what is worth a walk.
  if (used_.size() >= 64) std::erase_if(used_, [](const PageBuffer* b) { return b->referenced == 0; });
  used_.push_back(&buffer);
}

void Pager::releaseUsed() {
  for (PageBuffer* b : used_) b->referenced = 0;
  used_.clear();
}

void Pager::listDirty(PageBuffer& buffer) {
  if (dirtySlot(buffer) != 0) return;
  dirty_.push_back(&buffer);
  setDirtySlot(buffer, static_cast<std::uint32_t>(dirty_.size()));
}

void Pager::unlistDirty(PageBuffer& buffer) {
  if (buffer.dirty) {
    buffer.dirty = 0;
    --dirtyCount_;
  }
  std::uint32_t slot = dirtySlot(buffer);
  if (slot == 0 || slot > dirty_.size() || dirty_[slot - 1] != &buffer) return;
  dirty_[slot - 1] = nullptr;
  setDirtySlot(buffer, 0);
  if (++dirtyHoles_ * 2 < dirty_.size()) return;
  std::erase(dirty_, nullptr);
  dirtyHoles_ = 0;
  for (std::size_t i = 0; i < dirty_.size(); ++i) setDirtySlot(*dirty_[i], static_cast<std::uint32_t>(i + 1));
}

void Pager::markDirty(PageBuffer& buffer) {
  assert(ownerOf(buffer) == this);
  if (journaling_) journal(buffer.position, buffer.image);
  if (!buffer.dirty) {
    buffer.dirty = 1;
    ++dirtyCount_;
  }
  listDirty(buffer);
}

void Pager::forget(PageBuffer& buffer) {
  assert(ownerOf(buffer) == this);
  remove(buffer);
}

bool Pager::write(PageBuffer& buffer) {
  assert(ownerOf(buffer) == this);
  if (!writePageImage(file_, buffer.position, buffer.image)) return false;
  if (buffer.dirty) {
    buffer.dirty = 0;
    --dirtyCount_;
  }
  return true;
}

bool Pager::writeBack() {
  for (PageBuffer* b : dirty_) {
    if (b != nullptr && b->dirty && !write(*b)) return false;
  }
  for (PageBuffer* b : dirty_) {
    if (b != nullptr) setDirtySlot(*b, 0);
  }
  dirty_.clear();
  dirtyHoles_ = 0;
  assert(dirtyCount_ == 0);
  return true;
}

std::size_t Pager::discard() {
  std::size_t lost = dirtyCount_;
  std::vector<PageBuffer*> all;
  all.reserve(count_);
  for (PageBuffer* b = budget.head; b != nullptr && all.size() < count_; b = b->next) {
    if (ownerOf(*b) == this) all.push_back(b);
  }
  for (PageBuffer* b : all) remove(*b);
  assert(count_ == 0 && dirtyCount_ == 0);
  byPosition_.clear();
  used_.clear();
  dirty_.clear();
  dirtyHoles_ = 0;
  return lost;
}

void Pager::beginJournal() {
  assert(!journaling_);
  journaling_ = true;
  journal_.clear();
  journalEnd_ = file_.endOfFile;
  journalFreeHead_ = file_.freeHead;
}

void Pager::endJournal() {
  journaling_ = false;
  journal_.clear();
  // Debug builds check the bookkeeping once per write, where a small cache
  // makes the walk cheap.
  if (budget.buffers < 4096) checkInvariants();
}

void Pager::journal(std::uint32_t position, const std::uint8_t* image) {
  // Pages added since the journal began have no image worth keeping: the
  // roll back cuts them off.
  if (!journaling_ || position >= journalEnd_) return;
  // A write touches a handful of pages: a scan beats a set.
  for (const SavedPage& saved : journal_) {
    if (saved.position == position) return;
  }
  SavedPage& saved = journal_.emplace_back();
  saved.position = position;
  std::memcpy(saved.image, image, sizeof saved.image);
}

bool Pager::rollBack() {
  bool restored = true;
  const bool wasJournaling = journaling_;
  journaling_ = false;  // the images put back are no changes to save
  for (const SavedPage& saved : journal_) {
    if (PageBuffer* buffer = find(saved.position)) {
      std::memcpy(buffer->image, saved.image, sizeof saved.image);
      setLeafChecked(*buffer, false);
      markDirty(*buffer);
    } else if (!writePageImage(file_, saved.position, saved.image)) {
      restored = false;
    }
  }
  std::vector<PageBuffer*> added;
  for (PageBuffer* b = budget.head; b != nullptr; b = b->next) {
    if (ownerOf(*b) == this && b->position >= journalEnd_) added.push_back(b);
  }
  for (PageBuffer* b : added) remove(*b);
  journaling_ = wasJournaling;
  if (file_.endOfFile > journalEnd_ &&
      (file::fileSeek(file_.file, journalEnd_, 0) != journalEnd_ || file::fileWrite(file_.file, nullptr, 0) < 0)) {
    restored = false;
  }
  file_.endOfFile = journalEnd_;
  file_.freeHead = journalFreeHead_;
  journal_.clear();
  if (!restored) reportCode(kFileWrite);
  return restored;
}

void Pager::attach(OrderTag& order) {
  if (std::find(orders_.begin(), orders_.end(), &order) == orders_.end()) orders_.push_back(&order);
}

void Pager::detach(OrderTag& order) { std::erase(orders_, &order); }

bool Pager::evictable(const PageBuffer& buffer) const {
  if (buffer.referenced) return false;
  // A shared file's changed page goes out only with the write back under
  // its lock: written any other time it could land over another's.
  if (buffer.dirty && file_.shared != 0 && file_.lockState == kIndexUnlocked) return false;
  for (const OrderTag* order : orders_) {
    for (int level = 0; level <= order->depth && level < kPositionLevels; ++level) {
      if (order->positions[level].page == buffer.position) return false;
    }
  }
  return true;
}

bool Pager::evict(PageBuffer& buffer) {
  // A page that cannot be written stays (reported), and the cache grows.
  if (buffer.dirty && !writeAround(buffer)) return false;
  remove(buffer);
  return true;
}

bool Pager::writeAround(PageBuffer& buffer) {
  // Changed neighbours that could go now anyway join the write; they stay
  // in the cache, unchanged from then on.
  auto joins = [this](std::uint32_t position) {
    const PageBuffer* b = find(position);
    return b != nullptr && b->dirty && evictable(*b);
  };
  auto pages = [](std::uint32_t first, std::uint32_t last) { return (last - first) / kIndexPageSize + 1; };
  std::uint32_t first = buffer.position;
  std::uint32_t last = buffer.position;
  while (first >= kIndexPageSize && pages(first, last) < kWriteRunPages && joins(first - kIndexPageSize)) {
    first -= kIndexPageSize;
  }
  while (last <= UINT32_MAX - kIndexPageSize && pages(first, last) < kWriteRunPages && joins(last + kIndexPageSize)) {
    last += kIndexPageSize;
  }
  if (first == last) return write(buffer);
  std::uint8_t run[kWriteRunPages * kIndexPageSize];
  for (std::uint32_t at = first; at <= last; at += kIndexPageSize) {
    std::memcpy(run + (at - first), find(at)->image, kIndexPageSize);
  }
  if (!writePageImages(file_, first, run, pages(first, last))) return false;
  for (std::uint32_t at = first; at <= last; at += kIndexPageSize) {
    PageBuffer* b = find(at);
    b->dirty = 0;
    --dirtyCount_;
  }
  return true;
}

void Pager::checkInvariants() const {
#ifndef NDEBUG
  std::size_t dirty = 0;
  std::size_t listed = 0;
  for (const PageBuffer* b : dirty_) {
    if (b == nullptr) continue;
    ++listed;
    assert(ownerOf(*b) == this);
    assert(byPosition_.find(b->position) == b);
  }
  std::size_t mine = 0;
  for (const PageBuffer* b = budget.head; b != nullptr; b = b->next) {
    if (ownerOf(*b) != this) continue;
    ++mine;
    assert(byPosition_.find(b->position) == b);
    if (b->dirty) {
      ++dirty;
      assert(dirtySlot(*b) != 0 && "a changed page is on the dirty list");
    }
  }
  assert(mine == count_);
  assert(dirty == dirtyCount_);
  assert(listed >= dirty);
#endif
}

Pager& pagerOf(IndexFile& file) {
  if (file.pager == nullptr) file.pager = new Pager(file);
  return *file.pager;
}

bool closePager(IndexFile& file) {
  Pager* pager = file.pager;
  if (pager == nullptr) return true;
  bool written = pager->writeBack();
  // What could not be written is lost with the file's close; the write back
  // reported it.
  pager->discard();
  file.pager = nullptr;
  delete pager;
  return written;
}

}  // namespace qf::index

extern "C" std::uint16_t QF_CALL qorfoxIndexCache(std::uint16_t request, std::uint32_t kilobytes,
                                                  qf::IndexCacheFigures* figures) {
  using namespace qf;
  switch (request) {
    case kIndexCacheQuery:
      break;
    case kIndexCacheSetBudget:
      index::setPageBudget(static_cast<std::size_t>(kilobytes) * 1024u);
      break;
    case kIndexCacheResetPeak:
      index::resetPeakPageBytes();
      break;
    default:
      return 0;
  }
  if (figures != nullptr) {
    index::PageBudgetFigures now = index::pageBudgetFigures();
    auto clamp = [](std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFFu)); };
    *figures = {clamp(now.budgetBytes), clamp(now.bytesInUse), clamp(now.peakBytes), clamp(now.buffers)};
  }
  return 1;
}
