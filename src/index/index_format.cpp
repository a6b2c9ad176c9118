/*
 * Converts order headers and index pages between their stored bytes and the structs the index code
 * works with. In a leaf, fixed-width entries grow up from the header while the key bytes not
 * shared with the previous key or cut as padding grow down from the page end. LeafBuilder fills
 * such a page through repeated add calls and one closing finish, and decodeLeaf reverses it.
 * Interior pages hold whole keys at a fixed stride instead.
 */
#include "index/index_format.h"

#include <algorithm>
#include <cstring>

namespace qf::index {

namespace {

constexpr std::size_t kExpressionAreaAt = kOrderHeaderSize - kExpressionAreaSize;
constexpr std::size_t kWrittenMarkAt = 15;
constexpr std::uint8_t kWrittenMark = 0x01;
constexpr std::size_t kDescendingAt = 502;
constexpr std::size_t kForOffsetAt = 504;
constexpr std::size_t kForLengthAt = 506;
constexpr std::size_t kKeyTextLengthAt = 510;

int bitLength(std::uint32_t value) {
  // Zero needs 0 bits, 10 needs 4 and 255 needs 8.
  int bits = 0;
  while (value != 0) {
    ++bits;
    value >>= 1;
  }
  return bits;
}

// A NUL-terminated text inside [begin, end); false when it has no terminator there.
bool textIn(const std::uint8_t* begin, const std::uint8_t* end, std::string& out) {
  // The search stops at end, so a text without a terminator is refused and not read past the
  // header.
  const auto* terminator = static_cast<const std::uint8_t*>(std::memchr(begin, 0, static_cast<std::size_t>(end - begin)));
  if (terminator == nullptr) return false;
  out.assign(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(terminator - begin));
  return true;
}

}  // namespace

// ----------------------------------------------------------------- order header

bool OrderHeader::decode(std::span<const std::uint8_t, kOrderHeaderSize> bytes, OrderHeader& out) {
  const std::uint8_t* b = bytes.data();
  OrderHeader h;
  h.rootPage = readU32(b);
  h.freePage = readU32(b + 4);
  // This counter is stored high byte first, unlike the fields around it.
  h.changeCounter = readU32BE(b + 8);
  h.keyLength = readU16(b + 12);
  h.options = b[14];
  h.descending = static_cast<std::int16_t>(readU16(b + kDescendingAt)) != 0;
  if (h.keyLength == 0 || h.keyLength > kMaxKeyLength) return false;
  const std::uint8_t* area = b + kExpressionAreaAt;
  const std::uint8_t* end = b + kOrderHeaderSize;
  if (!textIn(area, end, h.keyExpression)) return false;
  auto forOffset = static_cast<std::int16_t>(readU16(b + kForOffsetAt));
  auto forLength = static_cast<std::int16_t>(readU16(b + kForLengthAt));
  // The stored length counts the terminator, so 1 means an empty filter and leaves forExpression
  // empty. The offset is relative to the expression area, not to the header.
  if (forLength > 1) {
    if (forOffset < 0 || static_cast<std::size_t>(forOffset) >= kExpressionAreaSize) return false;
    if (!textIn(area + forOffset, end, h.forExpression)) return false;
  }
  // Only a header that passed every test reaches out; on failure the caller's object is unchanged.
  out = std::move(h);
  return true;
}

void OrderHeader::encode(std::span<std::uint8_t, kOrderHeaderSize> bytes) const {
  std::uint8_t* b = bytes.data();
  std::memset(b, 0, kOrderHeaderSize);
  writeU32(b, rootPage);
  writeU32(b + 4, freePage);
  writeU32BE(b + 8, changeCounter);
  writeU16(b + 12, keyLength);
  b[14] = options;
  // Readers of other writers look for these two.
  b[kWrittenMarkAt] = kWrittenMark;
  writeU16(b + kDescendingAt, descending ? 1 : 0);
  // Two bytes stay reserved for the terminators of both texts, which the memset has already
  // supplied. Longer texts are cut without notice. With the key NAME, keyText is 4, the filter
  // starts at offset 5 and the stored key length is 5.
  std::size_t keyText = std::min(keyExpression.size(), kExpressionAreaSize - 2);
  std::memcpy(b + kExpressionAreaAt, keyExpression.data(), keyText);
  std::size_t forAt = keyText + 1;
  std::size_t forText = std::min(forExpression.size(), kExpressionAreaSize - forAt - 1);
  std::memcpy(b + kExpressionAreaAt + forAt, forExpression.data(), forText);
  writeU16(b + kForOffsetAt, static_cast<std::uint16_t>(forAt));
  writeU16(b + kForLengthAt, static_cast<std::uint16_t>(forText + 1));
  writeU16(b + kKeyTextLengthAt, static_cast<std::uint16_t>(keyText + 1));
}

// ----------------------------------------------------------------- page header

void PageHeader::encode(std::uint8_t* page) const {
  writeU16(page, attributes);
  writeU16(page + 2, keyCount);
  writeU32(page + 4, left);
  writeU32(page + 8, right);
}

// ----------------------------------------------------------------- leaf layout

LeafLayout LeafLayout::forKeys(std::uint16_t keyLength, std::uint32_t largestRecord) {
  LeafLayout layout;
  // Either count can reach the full key length, so its width must hold that number. For 10-byte
  // keys and records up to 1000 the counts take 4 bits each; the record starts at 12 bits and is
  // widened to 16, so that the total of 24 fills exactly 3 bytes.
  layout.duplicateBits = layout.trailingBits = static_cast<std::uint8_t>(bitLength(keyLength));
  int record = std::max(12, bitLength(largestRecord));
  while ((record + 2 * layout.duplicateBits) % 8 != 0) ++record;
  layout.recordBits = static_cast<std::uint8_t>(record);
  layout.entryBytes = static_cast<std::uint8_t>((record + 2 * layout.duplicateBits) / 8);
  return layout;
}

LeafLayout LeafLayout::widenedFor(std::uint32_t record) const {
  LeafLayout out = *this;
  // Each step adds one byte to the entry and leaves the count widths alone. Record 70000 does not
  // fit 16 bits, so a 3-byte entry becomes a 4-byte one with 24 record bits. Entries already
  // packed with the old layout must be encoded again.
  while (record > out.recordMask() && out.recordBits < 32) {
    out.recordBits = static_cast<std::uint8_t>(std::min(out.recordBits + 8, 32));
    ++out.entryBytes;
  }
  return out;
}

bool LeafLayout::decode(const std::uint8_t* page, LeafLayout& out) {
  LeafLayout layout{page[20], page[21], page[22], page[23]};
  int bits = layout.recordBits + layout.duplicateBits + layout.trailingBits;
  // The counts are read from a 16-bit word at byte R/8; they must fit it.
  if (layout.recordBits == 0 || layout.recordBits > 32 || layout.duplicateBits > 8 || layout.trailingBits > 8 ||
      (layout.recordBits % 8) + layout.duplicateBits + layout.trailingBits > 16 || layout.entryBytes == 0 ||
      layout.entryBytes > 8 || bits > layout.entryBytes * 8) {
    return false;
  }
  // The page stores the masks as well as the widths they follow from; a page where the two
  // disagree is refused.
  if (readU32(page + 14) != layout.recordMask() || page[18] != layout.duplicateMask() ||
      page[19] != layout.trailingMask()) {
    return false;
  }
  out = layout;
  return true;
}

void LeafLayout::encode(std::uint8_t* page) const {
  writeU32(page + 14, recordMask());
  page[18] = duplicateMask();
  page[19] = trailingMask();
  page[20] = recordBits;
  page[21] = duplicateBits;
  page[22] = trailingBits;
  page[23] = entryBytes;
}

// ----------------------------------------------------------------- leaf entries

void encodeLeafEntry(std::uint8_t* entry, const LeafLayout& layout, const LeafEntry& value) {
  // The record takes the lowest bits, then the duplicate count, then the trailing count, written
  // low byte first. With widths 16, 4 and 4, record 5, duplicate 3 and trailing 2 give 0x230005,
  // stored as 05 00 23. Values too wide are masked off silently, so callers must bound them first.
  std::uint64_t bits = value.record & layout.recordMask();
  bits |= static_cast<std::uint64_t>(value.duplicate & layout.duplicateMask()) << layout.recordBits;
  bits |= static_cast<std::uint64_t>(value.trailing & layout.trailingMask())
          << (layout.recordBits + layout.duplicateBits);
  for (std::size_t i = 0; i < layout.entryBytes; ++i) entry[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

KeyCompression compressKey(const std::uint8_t* previous, const std::uint8_t* key, std::uint16_t keyLength,
                           std::uint8_t pad) {
  KeyCompression c;
  // Trailing pad first, over the whole key, and the shared prefix only up to
  // it: a blank key after a blank key is all trailing, as other writers store it.
  while (c.trailing < keyLength && key[keyLength - 1 - c.trailing] == pad) ++c.trailing;
  if (previous != nullptr) {
    // The previous key's trailing pad does not limit the shared prefix:
    // other writers share a leading blank after an all-blank key.
    std::uint16_t limit = static_cast<std::uint16_t>(keyLength - c.trailing);
    while (c.duplicate < limit && previous[c.duplicate] == key[c.duplicate]) ++c.duplicate;
  }
  // The prefix stops where the trailing pad begins, so this cannot go negative. In 10 bytes padded
  // with blanks, SMYTHE after SMITH has 4 trailing and 2 duplicate bytes, which leaves the 4 bytes
  // YTHE to store.
  c.stored = static_cast<std::uint16_t>(keyLength - c.duplicate - c.trailing);
  return c;
}

KeyCompression compressLeafKey(const std::uint8_t* previous, const std::uint8_t* key, std::uint16_t keyLength,
                               std::uint8_t pad, const LeafLayout& layout) {
  KeyCompression c = compressKey(previous, key, keyLength, pad);
  c.trailing = std::min<std::uint16_t>(c.trailing, layout.trailingMask());
  c.duplicate = std::min<std::uint16_t>(c.duplicate, layout.duplicateMask());
  // Whatever a narrow count cannot express is stored as key bytes. If 10 pad bytes meet a 3-bit
  // trailing count, 7 are counted and 3 are stored.
  c.stored = static_cast<std::uint16_t>(keyLength - c.duplicate - c.trailing);
  return c;
}

bool decodeLeaf(const std::uint8_t* page, std::uint16_t keyLength, std::uint8_t pad, DecodedLeaf& out) {
  // Decoded straight into `out`, whose vectors keep their room from call to
  // call; a page that fails leaves it unspecified.
  DecodedLeaf& leaf = out;
  leaf.header = PageHeader::decode(page);
  if (!leaf.header.leaf() || keyLength == 0 || keyLength > kMaxKeyLength) return false;
  if (!LeafLayout::decode(page, leaf.layout)) return false;
  leaf.freeBytes = readU16(page + 12);
  std::size_t count = leaf.header.keyCount;
  std::size_t entriesEnd = kLeafHeaderSize + count * leaf.layout.entryBytes;
  // The key count comes from the page, so it is checked before any entry is read or the vectors
  // are sized.
  if (entriesEnd > kIndexPageSize) return false;
  leaf.records.resize(count);
  leaf.keys.resize(count * keyLength);
  // Stored bytes may not reach down into the entries.
  std::size_t data = kIndexPageSize;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* key = leaf.keys.data() + i * keyLength;
    LeafEntry entry;
    if (!rebuildLeafKey(page, leaf.layout, keyLength, pad, i, entriesEnd, i > 0 ? key - keyLength : key, key, data,
                        entry)) {
      return false;
    }
    leaf.records[i] = entry.record;
  }
  const std::size_t storedTotal = kIndexPageSize - data;
  // The free count must match exactly: 10 entries of 3 bytes with 100 stored key bytes leave 488 -
  // 30 - 100 = 358.
  if (leaf.freeBytes != kLeafSpace - count * leaf.layout.entryBytes - storedTotal) return false;
  return true;
}

// ----------------------------------------------------------------- leaf builder

LeafBuilder::LeafBuilder(std::uint8_t* page, std::uint16_t keyLength, std::uint8_t pad, LeafLayout layout)
    : page_(page), keyLength_(keyLength), pad_(pad), layout_(layout) {
  std::memset(page_, 0, kIndexPageSize);
}

bool LeafBuilder::add(const std::uint8_t* key, std::uint32_t record) {
  if (record > layout_.recordMask() || keyLength_ > kMaxKeyLength) return false;
  KeyCompression c = compressLeafKey(count_ == 0 ? nullptr : previous_, key, keyLength_, pad_, layout_);
  std::size_t need = layout_.entryBytes + c.stored;
  // Nothing has been written yet, so a refused key leaves the page as it was and finish can still
  // close it.
  if (need > free_) return false;
  dataStart_ -= c.stored;
  std::memcpy(page_ + dataStart_, key + c.duplicate, c.stored);
  encodeLeafEntry(page_ + kLeafHeaderSize + static_cast<std::size_t>(count_) * layout_.entryBytes, layout_,
                  {record, c.duplicate, c.trailing});
  free_ -= need;
  ++count_;
  // The next key is compressed against this copy, so the caller may reuse its buffer.
  std::memcpy(previous_, key, keyLength_);
  return true;
}

bool LeafBuilder::fitsForBuild(const std::uint8_t* key) const {
  if (keyLength_ + 8u < free_) return true;
  KeyCompression c = compressLeafKey(count_ == 0 ? nullptr : previous_, key, keyLength_, pad_, layout_);
  // This is stricter than add, which accepts a key that uses up the last free byte. With 4 stored
  // bytes, a 3-byte entry and 9 bytes free, add would succeed but this says no. The record number
  // is not tested here, so add can still refuse it.
  return c.stored + layout_.entryBytes + 2u < free_;
}

void LeafBuilder::finish(std::uint16_t attributes, std::uint32_t left, std::uint32_t right) {
  // The leaf bit is set whatever the caller passes. The count and free space are final only now,
  // so this must follow the last add.
  PageHeader{static_cast<std::uint16_t>(attributes | kPageLeaf), count_, left, right}.encode(page_);
  writeU16(page_ + 12, static_cast<std::uint16_t>(free_));
  layout_.encode(page_);
}

// ----------------------------------------------------------------- interior entries

std::size_t interiorCapacity(std::uint16_t keyLength) { return kInteriorSpace / (keyLength + 8u); }

bool decodeInteriorEntry(const std::uint8_t* page, std::uint16_t keyLength, std::size_t i, InteriorEntry& out) {
  // The bound is what the page can hold, not how many entries it has; callers must compare i with
  // the header's key count themselves.
  if (keyLength == 0 || i >= interiorCapacity(keyLength)) return false;
  const std::uint8_t* entry = page + kPageHeaderSize + i * (keyLength + 8u);
  // This points into the page and has no terminator, so it is valid only while the page buffer is.
  out.key = entry;
  out.record = readU32BE(entry + keyLength);
  out.child = readU32BE(entry + keyLength + 4);
  return true;
}

void encodeInteriorEntry(std::uint8_t* page, std::uint16_t keyLength, std::size_t i, const std::uint8_t* key,
                         std::uint32_t record, std::uint32_t child) {
  // No bound is checked and the page's key count is not updated; the caller must keep i below
  // interiorCapacity and write the header itself.
  std::uint8_t* entry = page + kPageHeaderSize + i * (keyLength + 8u);
  std::memcpy(entry, key, keyLength);
  writeU32BE(entry + keyLength, record);
  writeU32BE(entry + keyLength + 4, child);
}

}  // namespace qf::index
