// One pager per open index file: the file's cached 512-byte pages, shared by
// every order (tag) of the file, which are cursors over it. All pagers of the
// process draw their buffers from one budget and one list of buffers in use
// order, so a table with many tags, or many tables, never takes more memory
// than a 32-bit process can spare beside its host.
//
// Two operations move pages out of a pager, never one in the disguise of the
// other: write back (every changed page to the file, in the order the pages
// were changed, children before the pages that point at them) and discard
// (every cached page forgotten unwritten, as when another process changed
// the file: its pages on disk are newer than ours). Discarding a changed page
// loses a change: callers do it only after its write failed, and say so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "index/order_records.h"
#include "index/page_positions.h"

namespace qf::index {

// The process-wide budget: 16 MB by default, about 30,000 pages, which
// leaves a 32-bit host most of its address space. A host may set another.
inline constexpr std::size_t kDefaultPageBudgetBytes = 16u * 1024u * 1024u;
// Below this many buffers a budget is not worth keeping: a descent and its
// neighbours must fit.
inline constexpr std::size_t kMinimumPageBuffers = 256;
// The most pages one write of changed pages takes.
inline constexpr std::uint32_t kWriteRunPages = 16;

struct PageBudgetFigures {
  std::size_t budgetBytes;
  std::size_t bytesInUse;
  std::size_t peakBytes;
  std::size_t buffers;
};

// Sets the budget in bytes (0 keeps it); returns the figures as they are
// after the change. Lowering it evicts what is not in use.
PageBudgetFigures setPageBudget(std::size_t bytes);
PageBudgetFigures pageBudgetFigures();
// Starts the peak again from what is in use now.
void resetPeakPageBytes();

class Pager {
 public:
  explicit Pager(IndexFile& file) : file_(file) {}
  // Every page must have been written back or discarded before.
  ~Pager();
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  IndexFile& file() const { return file_; }

  // The cached buffer of the page, or null; never reads.
  PageBuffer* find(std::uint32_t position) const { return byPosition_.find(position); }
  // The page, read into a new buffer when it is not cached; `use` marks it
  // in use for the operation running, `dirty` marks it changed. Null after
  // reporting 2102 when the page cannot be read whole.
  PageBuffer* fetch(std::uint32_t position, bool dirty, bool use);
  // A zero-filled buffer for a page not read from disk, changed and in use.
  // Null when no memory could be had.
  PageBuffer* adopt(std::uint32_t position);
  void markDirty(PageBuffer& buffer);
  void markUsed(PageBuffer& buffer);
  // After it no buffer of the pager counts as in use by an operation.
  void releaseUsed();
  // The page leaves the cache unwritten (a page given to the free chain:
  // what it held no longer matters).
  void forget(PageBuffer& buffer);

  // Writes the buffer's image; false after reporting 2500 (it stays changed).
  bool write(PageBuffer& buffer);
  // Writes every changed page; false after reporting 2500 for the first
  // that could not be written (it and the ones after it stay changed).
  bool writeBack();
  // Forgets every page unwritten; the number of changed ones lost.
  std::size_t discard();
  bool hasChanges() const { return dirtyCount_ > 0; }
  std::size_t pageCount() const { return count_; }

  // While on, a page the cache does not hold is not read: fetch answers
  // null, unreported, and the miss is remembered. For an operation tried
  // without the file's lock, which is taken again under it after a miss.
  void setCachedOnly(bool on) {
    cachedOnly_ = on;
    if (on) missedCachedOnly_ = false;
  }
  bool missedCachedOnly() const { return missedCachedOnly_; }

  // Orders whose position stacks keep their pages in the cache.
  void attach(OrderTag& order);
  void detach(OrderTag& order);

  // The changes of one record write are journaled: the image each page had
  // before its first change. A write whose edit fails part-way, or whose
  // write back fails part-way, is rolled back, so that the tree stays the
  // one the write found instead of half of one state and half of the next,
  // which every other process would then go on editing.
  void beginJournal();
  void endJournal();
  bool journaling() const { return journaling_; }
  // Saves the image a page has before its first change under the journal.
  void journal(std::uint32_t position, const std::uint8_t* image);
  // Puts every saved image back into its buffer (changed, to be written) or,
  // where the buffer went, straight into the file; forgets the pages added
  // since and cuts them off the file; gives the free chain its head back.
  // False after reporting 2500 when a page could not be put back.
  bool rollBack();

  // The record write's hold on the file: whether it took the file's lock
  // (held until the keys are in), began the journal, changed pages, or had
  // an edit fail part-way.
  bool heldForWrite = false;
  bool journalOwner = false;
  bool changedInWrite = false;
  bool editFailed = false;

  // Whether the budget may take the buffer away now.
  bool evictable(const PageBuffer& buffer) const;
  // The buffer leaves the pager and the budget (written first when changed);
  // false when it cannot go.
  bool evict(PageBuffer& buffer);
  // Writes the changed buffer together with the changed buffers of the pages
  // next to it in the file that could be evicted now: pages split off lie
  // side by side at the file's end, and a write of each page alone cost a
  // system call. False after reporting 2500 (every page stays changed).
  bool writeAround(PageBuffer& buffer);

  // Debug builds: the dirty list, the position map and the count agree.
  void checkInvariants() const;

 private:
  void listDirty(PageBuffer& buffer);
  void unlistDirty(PageBuffer& buffer);
  void add(PageBuffer& buffer);
  void remove(PageBuffer& buffer);

  IndexFile& file_;
  PagePositions byPosition_;
  std::size_t count_ = 0;
  std::size_t dirtyCount_ = 0;
  // Buffers marked in use since the last release (some may have been
  // cleared since), so a release touches those and not every buffer.
  std::vector<PageBuffer*> used_;
  // Buffers changed since the last write back, in the order they were
  // changed; a buffer that leaves leaves a hole, closed when holes are half.
  std::vector<PageBuffer*> dirty_;
  std::size_t dirtyHoles_ = 0;
  std::vector<OrderTag*> orders_;

  struct SavedPage {
    std::uint32_t position;
    std::uint8_t image[512];
  };
  bool cachedOnly_ = false;
  bool missedCachedOnly_ = false;
  bool journaling_ = false;
  std::vector<SavedPage> journal_;
  std::uint32_t journalEnd_ = 0;        // the file's end when the journal began
  std::uint32_t journalFreeHead_ = 0;   // the free chain's head then
};

// The file's pager, made on first use; destroyed by closePager.
Pager& pagerOf(IndexFile& file);
// Writes back what the file's pager holds, then destroys it: false after a
// report when a changed page could not be written (it is lost, said once).
bool closePager(IndexFile& file);

}  // namespace qf::index
