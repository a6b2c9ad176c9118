// Index pages through the file's pager (index/pager.h), page allocation with
// the free-page chain, and the index lock that keeps shared index files in
// step: whoever changes an index raises the change counter at file offset 8,
// and whoever locks it and finds another counter than it last saw discards
// everything it cached about that file, unwritten.
#pragma once

#include <cstdint>

#include "frame/prologue.h"
#include "index/order_records.h"

namespace qf::index {

inline constexpr std::uint64_t kIndexLockByte = 0x7FFFFFFEu;
// The page that holds the lock byte is never allocated: where byte locks are
// mandatory, other processes could not read it while one holds the lock.
inline constexpr std::uint32_t kLockBytePage = 0x7FFFFE00u;
// Page positions are 32-bit and the last word value means "no page": an index
// file ends at or below this.
inline constexpr std::uint32_t kIndexFileLimit = 0xFFFFFE00u;

// The page at `position`: the file's cached buffer, or read into a new one
// (without an order the caller owns it and gives it back with releasePage).
// Null after reporting 2102 when the page cannot be read whole.
PageBuffer* getPage(IndexFile& file, std::uint32_t position, bool markDirty, OrderTag* order);
void releasePage(PageBuffer* buffer);
// The page through the file's cache for reading, not marked in use (a long
// scan does not pin the cache; a buffer in use stays so).
PageBuffer* viewPage(IndexFile& file, std::uint32_t position);
// A leaf image checked whole since it was read, and changed since only by
// edits that keep it whole (a key put in where the leaf stands, a sibling
// link): a search need not check it again. Any other change clears it. Kept
// in the buffer's first reserved byte, which nobody else reads.
inline bool leafChecked(const PageBuffer& buffer) { return buffer.reserved512[0] != 0; }
inline void setLeafChecked(PageBuffer& buffer, bool checked) { buffer.reserved512[0] = checked ? 1 : 0; }

// The cached buffer of the page of the order's file, or null; never reads.
PageBuffer* cachedPage(const OrderTag& order, std::uint32_t position);
// After it no buffer of the order's file counts as in use.
void releaseReferencedPages(OrderTag& order);

// A page not read from disk, zero-filled, dirty and referenced; a new one is
// written at once so the file covers it. Null after reporting 2500.
PageBuffer* newPage(IndexFile& file, std::uint32_t position, OrderTag* order);
// Writes the buffer; false after reporting 2500 (it stays dirty).
bool writePage(IndexFile& file, PageBuffer& buffer);
// The 512 bytes at the position; false after reporting 2500.
bool writePageImage(IndexFile& file, std::uint32_t position, const std::uint8_t* image);
// `pages` page images side by side from `position`, in one write.
bool writePageImages(IndexFile& file, std::uint32_t position, const std::uint8_t* images, std::size_t pages);
// Every changed page of the file out, in the order they were changed; false
// after reporting 2500 for the first that failed (the rest stay changed).
bool writeBackPages(IndexFile& file);
// Every cached page of the file forgotten unwritten. A changed page lost on
// the way is reported (2500): only a page whose write failed may be.
void discardPages(IndexFile& file);

// A page for new keys: the head of the free chain, else the end of the file
// (past the lock-byte page; refused with 2500 at the format's limit).
PageBuffer* allocatePage(IndexFile& file, std::uint32_t& position, OrderTag* order);
// Gives a page to the free chain; it is written at once. On failure the
// cached page is as it was.
bool freePage(IndexFile& file, std::uint32_t position, OrderTag* order);

// The index lock for one operation: 0, the lock routine's failure code, or
// -1 after reporting 2101 when the change counter cannot be read. A counter
// that moved discards the file's cached pages and its orders' positions.
int lockIndex(MethodCall& call, OrderTag& order, bool forUpdate);
// With `changed` the file's pages are written and the counter raised once,
// whether or not every page could be written (some may have been); a
// shared file's pages that could not be written are discarded, reported,
// before the lock goes, never written later over newer pages. Without an
// order every index file of the area is unlocked.
void unlockIndex(MethodCall& call, OrderTag* order, bool changed);
// Raises the file's change counter by one and writes it; false after
// reporting 2500.
bool raiseChangeCounter(IndexFile& file);
// Whether the change counter the file holds is still the one its cached
// pages were read under, read without the lock: a writer writes its pages
// before it raises the counter, so while it has not moved the cache is the
// file as it stands. False when it cannot be read (nothing reported).
bool changeCounterUnmoved(IndexFile& file);

// Forgets every order's scope positions, first and last in-scope records and
// keys, and its sorted query list.
void resetOrderCaches(MethodCall& call);

}  // namespace qf::index
