// Interior levels of an edit: one entry of a page replaced by what its
// child became (a new greatest key, two halves, nothing), a full page split
// at half its capacity, a full root split through two new children so that
// the root keeps its position, an emptied page freed, and the page's new
// last entry carried to the level above while the changed entry was last.
#include <cstring>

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
  std::vector<ChildEntry> entries(header.keyCount);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    InteriorEntry entry;
    decodeInteriorEntry(buffer->image, keyLength, i, entry);
    entries[i] = {std::vector<std::uint8_t>(entry.key, entry.key + keyLength), entry.record, entry.child};
  }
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
    // Half of the full page's entries move, one more staying when the new
    // entry lands in the first half.
    std::size_t half = capacity / 2 + (changed < capacity / 2 ? 1 : 0);
    if (header.root()) return splitRoot(edit, at.page, entries, half);
    return splitInterior(edit, level, at.page, header, entries, half);
  }
  std::uint8_t image[kIndexPageSize];
  buildInteriorImage(image, keyLength, header.attributes, header.left, header.right, entries.data(), entries.size());
  if (!writeImage(edit, at.page, image)) return false;
  if (!wasLast) return true;
  return replaceChildEntry(edit, level - 1, {lastEntryOf(entries, entries.size(), at.page)});
}

}  // namespace qf::index
