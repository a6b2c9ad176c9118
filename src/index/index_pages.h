// Index pages through each order's own cache of 512-byte buffers, page
// allocation with the free-page chain, and the index lock that keeps shared
// index files in step: whoever changes an index raises the change counter at
// file offset 8, and whoever locks it and finds another counter than it last
// saw drops everything it cached about the file.
#pragma once

#include <cstdint>

#include "frame/prologue.h"
#include "index/order_records.h"

namespace qf::index {

// Buffers cached per order, shared or exclusive: every leaf of a tag of a
// million short keys. While no other process changes a shared file its
// pages stay valid from lock to lock, so its readers gain from a large
// cache as an exclusive user does, and a change drops only what was read
// since the one before.
inline constexpr int kPageBuffers = 16384;
inline constexpr std::uint64_t kIndexLockByte = 0x7FFFFFFEu;

// The page at `position`: the order's cached buffer, or read into a new one
// that joins the order's list (without an order the caller owns it and
// gives it back with releasePage). Null after reporting 2102 when the page
// cannot be read whole.
PageBuffer* getPage(IndexFile& file, std::uint32_t position, bool markDirty, OrderTag* order);
void releasePage(PageBuffer* buffer);
// The page through the order's cache for reading, not marked in use (a
// long scan does not pin the cache; a buffer in use stays so).
PageBuffer* viewPage(IndexFile& file, std::uint32_t position, OrderTag& order);
// A leaf image checked whole since it was read, and changed since only by
// edits that keep it whole (a key put in where the leaf stands, a sibling
// link): a search need not check it again. Any other change clears it. Kept
// in the buffer's first reserved byte, which nobody else reads.
inline bool leafChecked(const PageBuffer& buffer) { return buffer.reserved512[0] != 0; }
inline void setLeafChecked(PageBuffer& buffer, bool checked) { buffer.reserved512[0] = checked ? 1 : 0; }

// The order's cached buffer of the page, or null; never reads.
PageBuffer* cachedPage(const OrderTag& order, std::uint32_t position);
// Clears the referenced flag of every buffer of the order marked since the
// last call: after it none of the order's buffers counts as in use.
void releaseReferencedPages(OrderTag& order);

// A page not read from disk, zero-filled, dirty and referenced; a new one is
// written at once so the file covers it. Null after reporting 2500.
PageBuffer* newPage(IndexFile& file, std::uint32_t position, OrderTag* order);
// Writes the buffer; false after reporting 2500 (it stays dirty).
bool writePage(IndexFile& file, PageBuffer& buffer);
// Writes every dirty buffer of the order in list order; with `drop` frees
// them all. False at the first failed write (with `drop` the list then
// starts at the buffer that failed).
bool flushPages(OrderTag& order, bool drop);

// A page for new keys: the head of the free chain, else the end of the file.
PageBuffer* allocatePage(IndexFile& file, std::uint32_t& position, OrderTag* order);
// Gives a page to the free chain; it is written at once.
bool freePage(IndexFile& file, std::uint32_t position, OrderTag* order);

// The index lock for one operation: 0, the lock routine's failure code, or
// -1 after reporting 2101 when the change counter cannot be read. A counter
// that moved drops every cached page and position of the area's orders.
int lockIndex(MethodCall& call, OrderTag& order, bool forUpdate);
// With `changed` the order's pages are written and the counter raised once.
// Without an order every index file of the area is unlocked.
void unlockIndex(MethodCall& call, OrderTag* order, bool changed);
// Raises the file's change counter by one and writes it; false after
// reporting 2500.
bool raiseChangeCounter(IndexFile& file);

// Forgets every order's scope positions, first and last in-scope records and
// keys, and its sorted query list.
void resetOrderCaches(MethodCall& call);

}  // namespace qf::index
