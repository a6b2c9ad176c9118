// The page-level steps of single-key edits, shared by insertion and
// deletion: a leaf given its new list of keys (written back, split in two or
// shifted into its right sibling), and an interior page given the entries
// that replace one of its entries (rewritten, split, emptied and freed), each
// step passing what changed to the level above along the order's position
// stack. Every new page image is built whole in scratch and then copied into
// the cached buffer, so a failure leaves no page half-written.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/prologue.h"
#include "index/index_format.h"
#include "index/order_records.h"

namespace qf::index {

// What one edit works on. The leaf layout is the edited leaf's: a root left
// without entries becomes an empty leaf of that layout.
struct TreeEdit {
  OrderTag& order;
  IndexFile& file;
  LeafLayout leafLayout;
};

// An interior entry for a child: the greatest (key, record) below it.
struct ChildEntry {
  std::vector<std::uint8_t> key;
  std::uint32_t record = 0;
  std::uint32_t child = 0;
};

// A leaf's keys decoded into a list that can be changed and encoded again,
// with the page's header and entry layout.
struct LeafKeys {
  std::uint16_t keyLength = 0;
  std::uint8_t pad = ' ';
  PageHeader header;
  LeafLayout layout;
  std::vector<std::uint8_t> keys;  // count x key length
  std::vector<std::uint32_t> records;

  std::size_t count() const { return records.size(); }
  const std::uint8_t* key(std::size_t i) const { return keys.data() + i * keyLength; }
  void insert(std::size_t i, const std::uint8_t* key, std::uint32_t record);
  void erase(std::size_t i);
};

// The leaf at the position stack's `level`, decoded; false after a report
// (800 for a page that is not a leaf of this order).
bool loadLeafKeys(TreeEdit& edit, int level, LeafKeys& out);

// How a leaf that was given new keys is to be stored.
struct LeafPlan {
  bool lastChanged = false;   // its greatest key is no longer the parent's entry
  bool inserted = false;      // a key was added, at `insertedAt`
  std::size_t insertedAt = 0;
  bool mustSplit = false;     // split even when one page would hold the keys
};

enum class LeafStore { Stored, NoRoom, Failed };

// The leaf at `level` of the position stack now holds `keys` (at least one).
// When they do not fit one page they are split in two. An added key is
// where the split goes first: the keys from it on go into the right sibling
// when both fit that page; at either end of the leaf level, where ascending
// or descending appends arrive, the added key alone goes to a new page and
// the old keys stay together. Otherwise the split goes to the point nearest
// the middle where both parts fit, into a new page, each part keeping two
// keys where the page allows. NoRoom, with nothing written, when no two
// pages hold the keys; Failed after a report (4750, nothing written, when
// the tree would outgrow the position stack).
LeafStore storeLeafKeys(TreeEdit& edit, int level, const LeafKeys& keys, const LeafPlan& plan);

// The leaf at `level` lost its last key: it leaves its level and the free
// chain takes it (a root becomes an empty root leaf).
bool removeEmptyLeaf(TreeEdit& edit, int level);
// Writes an empty root leaf of the edit's leaf layout at `position`.
bool writeEmptyRootLeaf(TreeEdit& edit, std::uint32_t position);

// Replaces the entry at the position stack's index on `level` by
// `replacement` (one entry: a new greatest key; two: a child split in two;
// none: a child removed), passing entries of a page that overflows to its
// right sibling when that page has room, else splitting it (the root through
// two new children), and freeing one left empty, then carries the page's new
// last entry up while the entry changed was its page's last.
bool replaceChildEntry(TreeEdit& edit, int level, const std::vector<ChildEntry>& replacement);

// An interior page image holding `count` entries.
void buildInteriorImage(std::uint8_t* image, std::uint16_t keyLength, std::uint16_t attributes, std::uint32_t left,
                        std::uint32_t right, const ChildEntry* entries, std::size_t count);

// The order's page at `position`, marked dirty; null after a report.
PageBuffer* editPage(TreeEdit& edit, std::uint32_t position);
// A page for new content; null after a report.
PageBuffer* newEditPage(TreeEdit& edit, std::uint32_t& position);
// Copies a complete 512-byte image into the page at `position`.
bool writeImage(TreeEdit& edit, std::uint32_t position, const std::uint8_t* image);
// Sets the sibling links in a page image.
void setImageLinks(std::uint8_t* image, std::uint32_t left, std::uint32_t right);
// Takes the page with `header` out of its level's sibling chain.
bool unlinkFromSiblings(TreeEdit& edit, const PageHeader& header);
// Points the left link of the page at `position` (none: nothing) to `left`.
bool setLeftLink(TreeEdit& edit, std::uint32_t position, std::uint32_t left);
// False after a report (4750) when a split of the page at `level` would
// reach the root of a tree already as tall as the position stack: every
// page above it is full.
bool roomForSplit(TreeEdit& edit, int level);
// The two new children a root splits into; false after a report (no page,
// or a tree already as tall as the position stack).
bool newRootChildren(TreeEdit& edit, std::uint32_t& left, std::uint32_t& right);
// Reports 800; false.
bool damagedIndex();

}  // namespace qf::index
