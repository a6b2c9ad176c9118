// Leaves of an edit: a leaf's keys as a list, encoded again whole after a
// change (every key compressed against the one before it, in the leaf's own
// layout, its record-number field widened only as far as the largest record
// needs); a leaf too full for its keys split in two or shifted into its
// right sibling; an emptied leaf taken out of its level.
#include <algorithm>
#include <cstring>

#include "index/index_pages.h"
#include "index/tree_edits.h"

namespace qf::index {

void LeafKeys::insert(std::size_t i, const std::uint8_t* key, std::uint32_t record) {
  keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(i * keyLength), key, key + keyLength);
  records.insert(records.begin() + static_cast<std::ptrdiff_t>(i), record);
}

void LeafKeys::erase(std::size_t i) {
  auto at = keys.begin() + static_cast<std::ptrdiff_t>(i * keyLength);
  keys.erase(at, at + keyLength);
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
}

bool loadLeafKeys(TreeEdit& edit, int level, LeafKeys& out) {
  PageBuffer* buffer = editPage(edit, edit.order.positions[level].page);
  if (buffer == nullptr) return false;
  // The decode's vectors and the list's trade places: a list kept from edit
  // to edit then needs no allocation.
  thread_local DecodedLeaf leaf;
  if (!decodeLeaf(buffer->image, edit.order.keyLength, edit.order.pad, leaf)) return damagedIndex();
  out.keyLength = edit.order.keyLength;
  out.pad = edit.order.pad;
  out.header = leaf.header;
  out.layout = leaf.layout;
  out.keys.swap(leaf.keys);
  out.records.swap(leaf.records);
  return true;
}

namespace {

// Keys [from, to) of a list, with the layout they are encoded in.
struct LeafPart {
  std::size_t from = 0;
  std::size_t to = 0;
  LeafLayout layout;
};

LeafPart partOf(const LeafKeys& keys, std::size_t from, std::size_t to) {
  std::uint32_t largest = 0;
  for (std::size_t i = from; i < to; ++i) largest = std::max(largest, keys.records[i]);
  return {from, to, keys.layout.widenedFor(largest)};
}

// Encodes a part into a page image; false when it does not fit one page.
bool encodePart(std::uint8_t* image, const LeafKeys& keys, const LeafPart& part, std::uint16_t attributes,
                std::uint32_t left, std::uint32_t right) {
  LeafBuilder builder(image, keys.keyLength, keys.pad, part.layout);
  for (std::size_t i = part.from; i < part.to; ++i) {
    if (!builder.add(keys.key(i), keys.records[i])) return false;
  }
  builder.finish(attributes, left, right);
  return true;
}

ChildEntry lastEntryOf(const LeafKeys& keys, const LeafPart& part, std::uint32_t page) {
  const std::uint8_t* key = keys.key(part.to - 1);
  return {std::vector<std::uint8_t>(key, key + keys.keyLength), keys.records[part.to - 1], page};
}

// The fewest keys a part of a split leaf of `count` keys keeps, where the
// page allows it: a one-key leaf in the middle of a level is room wasted.
std::size_t leastPart(std::size_t count) { return std::min<std::size_t>(2, count / 2); }

// Where a split goes first (the right part's first key; 0 none): an added
// key's place. At either end of the leaf level, where ascending and
// descending appends arrive, the added key goes alone to its side and the
// old keys stay together, for the next appends to join it; elsewhere the
// place is taken when both parts keep their least.
std::size_t preferredPoint(const LeafKeys& keys, const LeafPlan& plan) {
  if (!plan.inserted) return 0;
  std::size_t count = keys.count();
  if (plan.insertedAt == 0 && keys.header.left == kNoPage) return 1;
  if (plan.insertedAt + 1 == count && keys.header.right == kNoPage) return plan.insertedAt;
  std::size_t least = leastPart(count);
  return plan.insertedAt >= least && count - plan.insertedAt >= least ? plan.insertedAt : 0;
}

// Where to try a split: the preferred point, then outwards from the middle,
// points that leave a part below its least last (for keys so long that two
// do not fit a page).
std::vector<std::size_t> splitCandidates(std::size_t count, std::size_t preferred) {
  std::vector<std::size_t> points;
  std::vector<bool> taken(count, false);
  auto add = [&](std::size_t point) {
    if (point >= 1 && point < count && !taken[point]) {
      taken[point] = true;
      points.push_back(point);
    }
  };
  add(preferred);
  std::size_t least = leastPart(count);
  std::size_t middle = count / 2;
  for (bool anyPart : {false, true}) {
    for (std::size_t step = 0; step <= middle; ++step) {
      for (std::size_t point : {middle + step, middle - step}) {
        if (anyPart || (point >= least && count - point >= least)) add(point);
      }
    }
  }
  return points;
}

enum class Shift { Done, NotPossible, Failed };

// The right part joins the keys of the leaf's right sibling when the sibling
// has the same layout and one page holds them all: no page is added.
Shift shiftIntoRightSibling(TreeEdit& edit, int level, const LeafKeys& keys, const LeafPart& left,
                            const LeafPart& right, const std::uint8_t* leftImage) {
  std::uint32_t position = edit.order.positions[level].page;
  std::uint32_t siblingAt = keys.header.right;
  PageBuffer* buffer = getPage(edit.file, siblingAt, false, &edit.order);
  if (buffer == nullptr) return Shift::Failed;
  // A sibling whose free bytes cannot take the part's entries and bytes,
  // even with its first key then sharing every byte, is not decoded: random
  // inserts meet full siblings at nearly every split.
  LeafLayout siblingLayout;
  if (LeafLayout::decode(buffer->image, siblingLayout) && siblingLayout == right.layout) {
    std::size_t need = 0;
    for (std::size_t i = right.from; i < right.to; ++i) {
      const std::uint8_t* previous = i == right.from ? nullptr : keys.key(i - 1);
      need += right.layout.entryBytes + compressLeafKey(previous, keys.key(i), keys.keyLength, keys.pad, right.layout).stored;
    }
    if (need > readU16(buffer->image + 12) + std::size_t{keys.keyLength}) return Shift::NotPossible;
  }
  DecodedLeaf sibling;
  if (!decodeLeaf(buffer->image, keys.keyLength, keys.pad, sibling) || sibling.header.left != position) {
    damagedIndex();
    return Shift::Failed;
  }
  if (!(sibling.layout == right.layout)) return Shift::NotPossible;
  LeafKeys joined{keys.keyLength, keys.pad, sibling.header, sibling.layout, {}, {}};
  joined.keys.assign(keys.keys.begin() + static_cast<std::ptrdiff_t>(right.from * keys.keyLength),
                     keys.keys.begin() + static_cast<std::ptrdiff_t>(right.to * keys.keyLength));
  joined.records.assign(keys.records.begin() + static_cast<std::ptrdiff_t>(right.from),
                        keys.records.begin() + static_cast<std::ptrdiff_t>(right.to));
  joined.keys.insert(joined.keys.end(), sibling.keys.begin(), sibling.keys.end());
  joined.records.insert(joined.records.end(), sibling.records.begin(), sibling.records.end());
  std::uint8_t image[kIndexPageSize];
  if (!encodePart(image, joined, {0, joined.count(), sibling.layout}, sibling.header.attributes & kPageRoot,
                  sibling.header.left, sibling.header.right)) {
    return Shift::NotPossible;
  }
  if (!writeImage(edit, position, leftImage) || !writeImage(edit, siblingAt, image)) return Shift::Failed;
  return replaceChildEntry(edit, level - 1, {lastEntryOf(keys, left, position)}) ? Shift::Done : Shift::Failed;
}

// A root leaf's keys go to two new leaves under the root, which becomes an
// interior root at the same position.
bool splitRootLeaf(TreeEdit& edit, std::uint32_t root, const LeafKeys& keys, const LeafPart& left,
                   const LeafPart& right, std::uint8_t* leftImage, std::uint8_t* rightImage) {
  std::uint32_t leftAt = 0;
  std::uint32_t rightAt = 0;
  if (!newRootChildren(edit, leftAt, rightAt)) return false;
  setImageLinks(leftImage, kNoPage, rightAt);
  setImageLinks(rightImage, leftAt, kNoPage);
  ChildEntry children[2] = {lastEntryOf(keys, left, leftAt), lastEntryOf(keys, right, rightAt)};
  std::uint8_t rootImage[kIndexPageSize];
  buildInteriorImage(rootImage, keys.keyLength, kPageRoot, kNoPage, kNoPage, children, 2);
  return writeImage(edit, leftAt, leftImage) && writeImage(edit, rightAt, rightImage) &&
         writeImage(edit, root, rootImage);
}

// The right part goes to a new leaf just right of this one.
bool splitIntoNewLeaf(TreeEdit& edit, int level, const LeafKeys& keys, const LeafPart& left, const LeafPart& right,
                      std::uint8_t* leftImage, std::uint8_t* rightImage) {
  std::uint32_t position = edit.order.positions[level].page;
  std::uint32_t added = 0;
  if (newEditPage(edit, added) == nullptr) return false;
  if (!setLeftLink(edit, keys.header.right, added)) return false;
  setImageLinks(leftImage, keys.header.left, added);
  setImageLinks(rightImage, position, keys.header.right);
  if (!writeImage(edit, position, leftImage) || !writeImage(edit, added, rightImage)) return false;
  return replaceChildEntry(edit, level - 1, {lastEntryOf(keys, left, position), lastEntryOf(keys, right, added)});
}

}  // namespace

LeafStore storeLeafKeys(TreeEdit& edit, int level, const LeafKeys& keys, const LeafPlan& plan) {
  std::uint32_t position = edit.order.positions[level].page;
  std::uint16_t rootBit = keys.header.attributes & kPageRoot;
  std::uint8_t image[kIndexPageSize];
  LeafPart whole = partOf(keys, 0, keys.count());
  if (!plan.mustSplit && encodePart(image, keys, whole, rootBit, keys.header.left, keys.header.right)) {
    if (!writeImage(edit, position, image)) return LeafStore::Failed;
    if (plan.lastChanged && !replaceChildEntry(edit, level - 1, {lastEntryOf(keys, whole, position)})) {
      return LeafStore::Failed;
    }
    return LeafStore::Stored;
  }
  std::uint8_t rightImage[kIndexPageSize];
  if (!roomForSplit(edit, level)) return LeafStore::Failed;
  std::size_t preferred = preferredPoint(keys, plan);
  for (std::size_t point : splitCandidates(keys.count(), preferred)) {
    LeafPart left = partOf(keys, 0, point);
    LeafPart right = partOf(keys, point, keys.count());
    if (!encodePart(image, keys, left, 0, keys.header.left, keys.header.right)) continue;
    if (point == preferred && !rootBit && keys.header.right != kNoPage) {
      Shift shift = shiftIntoRightSibling(edit, level, keys, left, right, image);
      if (shift == Shift::Done) return LeafStore::Stored;
      if (shift == Shift::Failed) return LeafStore::Failed;
    }
    if (!encodePart(rightImage, keys, right, 0, kNoPage, kNoPage)) continue;
    bool stored = rootBit ? splitRootLeaf(edit, position, keys, left, right, image, rightImage)
                          : splitIntoNewLeaf(edit, level, keys, left, right, image, rightImage);
    return stored ? LeafStore::Stored : LeafStore::Failed;
  }
  return LeafStore::NoRoom;
}

bool writeEmptyRootLeaf(TreeEdit& edit, std::uint32_t position) {
  std::uint8_t image[kIndexPageSize];
  LeafBuilder builder(image, edit.order.keyLength, edit.order.pad, edit.leafLayout);
  builder.finish(kPageRoot, kNoPage, kNoPage);
  return writeImage(edit, position, image);
}

bool removeEmptyLeaf(TreeEdit& edit, int level) {
  std::uint32_t position = edit.order.positions[level].page;
  PageBuffer* buffer = editPage(edit, position);
  if (buffer == nullptr) return false;
  PageHeader header = PageHeader::decode(buffer->image);
  if (header.root()) return writeEmptyRootLeaf(edit, position);
  if (!unlinkFromSiblings(edit, header) || !freePage(edit.file, position, &edit.order)) return false;
  return replaceChildEntry(edit, level - 1, {});
}

}  // namespace qf::index
