// Interior levels of an edit: one entry of a page replaced by what its
// child became (a new greatest key, two halves, nothing), a full page split
// (its left part kept full at the right end of a level, its right part at
// the left end, halves elsewhere), a full root split through two new
// children so that the root keeps its position, an emptied page freed, and
// the page's new last entry carried to the level above while the changed
// entry was last.
#include <algorithm>
#include <cstring>

#include "frame/errors.h"
#include "index/index_pages.h"
#include "index/tree_edits.h"

namespace qf::index {

void buildInteriorImage(std::uint8_t* image, std::uint16_t keyLength, std::uint16_t attributes, std::uint32_t left,
                        std::uint32_t right, const ChildEntry* entries, std::size_t count) {
  std::memset(image, 0, kIndexPageSize);
  PageHeader{attributes, static_cast<std::uint16_t>(count), left, right}.encode(image);
  for (std::size_t i = 0; i < count; ++i) {
    encodeInteriorEntry(image, keyLength, i, entries[i].key.data(), entries[i].record, entries[i].child);
  }
}

namespace {

ChildEntry lastEntryOf(const std::vector<ChildEntry>& entries, std::size_t end, std::uint32_t page) {
  return {entries[end - 1].key, entries[end - 1].record, page};
}

// The entries of an interior page whose header was checked.
std::vector<ChildEntry> entriesOf(const std::uint8_t* image, std::uint16_t keyLength, std::size_t count) {
  std::vector<ChildEntry> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    InteriorEntry entry;
    decodeInteriorEntry(image, keyLength, i, entry);
    entries[i] = {std::vector<std::uint8_t>(entry.key, entry.key + keyLength), entry.record, entry.child};
  }
  return entries;
}

// The root's entries go to two new pages and the root points to both.
bool splitRoot(TreeEdit& edit, std::uint32_t root, const std::vector<ChildEntry>& entries, std::size_t half) {
  std::uint16_t keyLength = edit.order.keyLength;
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  if (!newRootChildren(edit, left, right)) return false;
  std::uint8_t image[kIndexPageSize];
  buildInteriorImage(image, keyLength, 0, kNoPage, right, entries.data(), half);
  if (!writeImage(edit, left, image)) return false;
  buildInteriorImage(image, keyLength, 0, left, kNoPage, entries.data() + half, entries.size() - half);
  if (!writeImage(edit, right, image)) return false;
  ChildEntry children[2] = {lastEntryOf(entries, half, left), lastEntryOf(entries, entries.size(), right)};
  buildInteriorImage(image, keyLength, kPageRoot, kNoPage, kNoPage, children, 2);
  return writeImage(edit, root, image);
}

// A page past its capacity keeps its first `half` entries; a new page to
// its right takes the rest.
bool splitInterior(TreeEdit& edit, int level, std::uint32_t position, const PageHeader& header,
                   const std::vector<ChildEntry>& entries, std::size_t half) {
  std::uint16_t keyLength = edit.order.keyLength;
  std::uint32_t added = 0;
  if (newEditPage(edit, added) == nullptr) return false;
  if (!setLeftLink(edit, header.right, added)) return false;
  std::uint8_t image[kIndexPageSize];
  buildInteriorImage(image, keyLength, header.attributes, header.left, added, entries.data(), half);
  if (!writeImage(edit, position, image)) return false;
  buildInteriorImage(image, keyLength, 0, position, header.right, entries.data() + half, entries.size() - half);
  if (!writeImage(edit, added, image)) return false;
  return replaceChildEntry(edit, level - 1,
                           {lastEntryOf(entries, half, position), lastEntryOf(entries, entries.size(), added)});
}

// How many of an overflowing page's `count` entries the left page keeps,
// the new entries lying at [first, last). Where a level grows at its right
// end (ascending appends) the left page stays full and the new right page
// takes the rest, which the next appends fill; at its left end (descending
// ones) the mirror. Elsewhere the page halves, the larger half staying, so
// that a page of one entry (where two fill a page) lies beside a full one.
std::size_t entriesKept(const PageHeader& header, std::size_t count, std::size_t capacity, std::size_t first,
                        std::size_t last) {
  if (header.right == kNoPage && last == count) return capacity;
  if (header.left == kNoPage && first == 0) return count - capacity;
  return (count + 1) / 2;
}

enum class Shift { Done, NotPossible, Failed };

// An overflowing page with a right sibling that has room passes its last
// entries to the front of that page, both ending about equally full: no
// page is added, the sibling's greatest key stays, and only this page's
// entry above changes. Splitting instead would leave pages of one child
// behind where two entries fill a page, each a level without fan-out.
Shift shiftIntoRightSibling(TreeEdit& edit, int level, std::uint32_t position, const PageHeader& header,
                            const std::vector<ChildEntry>& entries) {
  if (header.right == kNoPage) return Shift::NotPossible;
  const std::uint16_t keyLength = edit.order.keyLength;
  const std::size_t capacity = interiorCapacity(keyLength);
  PageBuffer* buffer = editPage(edit, header.right);
  if (buffer == nullptr) return Shift::Failed;
  PageHeader sibling = PageHeader::decode(buffer->image);
  if (sibling.leaf() || sibling.root() || sibling.left != position || sibling.keyCount == 0 ||
      sibling.keyCount > capacity) {
    damagedIndex();
    return Shift::Failed;
  }
  if (sibling.keyCount == capacity) return Shift::NotPossible;
  std::size_t count = entries.size();
  std::size_t moved = std::clamp<std::size_t>((count - sibling.keyCount) / 2, count - capacity,
                                              capacity - sibling.keyCount);
  std::size_t kept = count - moved;
  std::vector<ChildEntry> joined(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
  std::vector<ChildEntry> own = entriesOf(buffer->image, keyLength, sibling.keyCount);
  joined.insert(joined.end(), own.begin(), own.end());
  std::uint8_t image[kIndexPageSize];
  buildInteriorImage(image, keyLength, sibling.attributes, sibling.left, sibling.right, joined.data(), joined.size());
  if (!writeImage(edit, header.right, image)) return Shift::Failed;
  buildInteriorImage(image, keyLength, header.attributes, header.left, header.right, entries.data(), kept);
  if (!writeImage(edit, position, image)) return Shift::Failed;
  return replaceChildEntry(edit, level - 1, {lastEntryOf(entries, kept, position)}) ? Shift::Done : Shift::Failed;
}

}  // namespace

// The interior page at the position stack's `level`, fetched dirty, with
// its header: null after a report (800 when it is no interior page holding
// the level's entry, or that entry does not lead to `child`, the page
// edited below: a stack that led elsewhere would change another subtree).
PageBuffer* stackedInterior(TreeEdit& edit, int level, std::uint32_t child, PageHeader& header) {
  const PositionLevel at = edit.order.positions[level];
  PageBuffer* buffer = editPage(edit, at.page);
  if (buffer == nullptr) return nullptr;
  const std::uint16_t keyLength = edit.order.keyLength;
  header = PageHeader::decode(buffer->image);
  InteriorEntry stored;
  if (header.leaf() || header.keyCount == 0 || header.keyCount > interiorCapacity(keyLength) || at.entry < 0 ||
      at.entry >= header.keyCount || !decodeInteriorEntry(buffer->image, keyLength, at.entry, stored) ||
      stored.child != child) {
    damagedIndex();
    return nullptr;
  }
  return buffer;
}

// A child's new greatest key changes its entry where it stands, and the
// entries above while each was its page's last: no page is rebuilt.
bool replaceGreatestKey(TreeEdit& edit, int level, const ChildEntry& entry) {
  std::uint32_t child = entry.child;
  for (; level >= 0; --level) {
    PageHeader header;
    PageBuffer* buffer = stackedInterior(edit, level, child, header);
    if (buffer == nullptr) return false;
    const PositionLevel at = edit.order.positions[level];
    encodeInteriorEntry(buffer->image, edit.order.keyLength, at.entry, entry.key.data(), entry.record, child);
    if (at.entry + 1 != header.keyCount) return true;
    child = at.page;
  }
  return true;  // the root's greatest key
}

bool roomForSplit(TreeEdit& edit, int level) {
  if (edit.order.depth + 2 <= kPositionLevels) return true;
  const std::size_t capacity = interiorCapacity(edit.order.keyLength);
  for (int above = level - 1; above >= 0; --above) {
    PageBuffer* buffer = getPage(edit.file, edit.order.positions[above].page, false, &edit.order);
    if (buffer == nullptr) return false;
    if (PageHeader::decode(buffer->image).keyCount < capacity) return true;  // the split stops there
  }
  reportCode(kOrderKeyInsert);
  return false;
}

bool replaceChildEntry(TreeEdit& edit, int level, const std::vector<ChildEntry>& replacement) {
  if (level < 0) return true;  // the child is the root
  if (level + 1 >= kPositionLevels) return damagedIndex();
  if (replacement.size() == 1) return replaceGreatestKey(edit, level, replacement.front());
  const PositionLevel at = edit.order.positions[level];
  PageHeader header;
  PageBuffer* buffer = stackedInterior(edit, level, edit.order.positions[level + 1].page, header);
  if (buffer == nullptr) return false;
  std::uint16_t keyLength = edit.order.keyLength;
  std::size_t capacity = interiorCapacity(keyLength);
  std::vector<ChildEntry> entries = entriesOf(buffer->image, keyLength, header.keyCount);
  auto changed = static_cast<std::size_t>(at.entry);
  bool wasLast = changed + 1 == entries.size();
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(changed));
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(changed), replacement.begin(), replacement.end());

  if (entries.empty()) {
    if (header.root()) return writeEmptyRootLeaf(edit, at.page);
    if (!unlinkFromSiblings(edit, header) || !freePage(edit.file, at.page, &edit.order)) return false;
    return replaceChildEntry(edit, level - 1, {});
  }
  if (entries.size() > capacity) {
    switch (shiftIntoRightSibling(edit, level, at.page, header, entries)) {
      case Shift::Done: return true;
      case Shift::Failed: return false;
      case Shift::NotPossible: break;
    }
    std::size_t kept = entriesKept(header, entries.size(), capacity, changed, changed + replacement.size());
    if (header.root()) return splitRoot(edit, at.page, entries, kept);
    return splitInterior(edit, level, at.page, header, entries, kept);
  }
  std::uint8_t image[kIndexPageSize];
  buildInteriorImage(image, keyLength, header.attributes, header.left, header.right, entries.data(), entries.size());
  if (!writeImage(edit, at.page, image)) return false;
  if (!wasLast) return true;
  return replaceChildEntry(edit, level - 1, {lastEntryOf(entries, entries.size(), at.page)});
}

}  // namespace qf::index
