// The bytes of CDX and IDX index files, decoded and encoded in one place.
//
// An index file is a sequence of 512-byte pages; every page and header starts
// at a multiple of 512 and the file's length is one too. Positions are byte
// offsets from the start of the file; -1 (FFFFFFFF) is "none" in sibling links.
//
// Order header: 1024 bytes at the order's header position. A single-order
// file (IDX) has its one order's header at 0. A compound file (CDX) has the
// tag directory's header there: the directory is an order of 10-byte
// character keys (the tag names, upper case, blank-padded) whose record
// numbers are the header positions of the tags.
//
//   0    u32     root page position
//   4    u32     free-page word (written at creation, never read at open)
//   8    u32 BE  change counter (only the word at file offset 8 counts)
//   12   u16     key length
//   14   u8      options: 01 unique, 04 custom, 08 FOR condition,
//                20 compact, 40 compound; E0 marks the tag directory
//   15   u8      01 in every header other writers make (the directory's
//                too); written so, never read
//   502  i16     descending when non-zero
//   504  i16     offset of the FOR text in the expression area
//   506  i16     length of the FOR text area (a FOR exists when > 1 and
//                the text is not empty)
//   510  u16     length of the key text with its terminator (1 for the
//                directory's empty key), as other writers store it; never
//                read
//   512  text    expression area: the key expression, NUL-terminated, at
//                its start; the FOR text at the offset at 504
//
// Page header, every page:
//
//   0    u16     attributes: bit 0 root, bit 1 leaf
//   2    u16     number of keys
//   4    u32     left sibling, -1 none
//   8    u32     right sibling, -1 none
//
// Interior page, from 12: entries of key length + 8 bytes in ascending key
// order: the key (full, padded), the record number (u32 BE) and the child
// page position (u32 BE). Entry i describes child i by the greatest key of
// its subtree. A page is full at 500 / (key length + 8) entries.
//
// Leaf page, from 12:
//
//   12   u16     free bytes
//   14   u32     record-number mask (2^R - 1)
//   18   u8      duplicate-count mask
//   19   u8      trailing-count mask
//   20   u8      R, bits of the record number
//   21   u8      D, bits of the duplicate count
//   22   u8      T, bits of the trailing count
//   23   u8      E, bytes per entry
//   24   ...     entries of E bytes in key order, then free space, then the
//                keys' stored bytes from the end of the page downwards
//
// An entry is a little-endian bit string: the record number in bits 0..R-1,
// then D bits of duplicate count (leading bytes shared with the previous
// key), then T bits of trailing count (pad characters dropped from the end).
// Key i keeps the first d bytes of key i-1, takes its key length - d - t
// stored bytes, and ends in t pad characters; the first key of a leaf has
// d = 0, so every leaf decodes on its own. The stored bytes of key 1 end at
// 512, those of key 2 lie just below, and so on: free = 488 - keys x E -
// stored bytes. Pad is 00 for numeric and date keys, a blank otherwise.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace qf::index {

inline constexpr std::size_t kIndexPageSize = 512;
inline constexpr std::size_t kOrderHeaderSize = 1024;
// The header's second half: the key text and the FOR text, each with its
// terminator (an order without FOR keeps an empty one after the key).
inline constexpr std::size_t kExpressionAreaSize = 512;
inline constexpr std::uint32_t kNoPage = 0xFFFFFFFFu;
inline constexpr std::size_t kPageHeaderSize = 12;
inline constexpr std::size_t kLeafHeaderSize = 24;
inline constexpr std::size_t kLeafSpace = kIndexPageSize - kLeafHeaderSize;  // 488
inline constexpr std::size_t kInteriorSpace = kIndexPageSize - kPageHeaderSize;  // 500
// The longest key an order can have: one entry of it must fit an interior page.
inline constexpr std::size_t kMaxKeyLength = 240;

enum OrderOptions : std::uint8_t {
  kOptionUnique = 0x01,
  kOptionCustom = 0x04,
  kOptionFor = 0x08,
  kOptionCompact = 0x20,
  kOptionCompound = 0x40,
  kOptionTagDirectory = 0xE0,
};

enum PageAttributes : std::uint16_t { kPageRoot = 1, kPageLeaf = 2 };

// Byte order helpers, inline: every page walk reads through them.
inline std::uint16_t readU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t readU32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint32_t readU32BE(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
inline void writeU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void writeU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void writeU32BE(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

struct OrderHeader {
  std::uint32_t rootPage = 0;
  std::uint32_t freePage = 0;
  std::uint32_t changeCounter = 0;
  std::uint16_t keyLength = 0;
  std::uint8_t options = 0;
  bool descending = false;
  std::string keyExpression;
  std::string forExpression;  // empty when there is none

  bool unique() const { return (options & kOptionUnique) != 0 && options != kOptionTagDirectory; }
  bool custom() const { return (options & kOptionCustom) != 0 && options != kOptionTagDirectory; }

  // False when the header cannot be an order's: a key length of 0 or too
  // long for a page, or texts that run out of the expression area.
  static bool decode(std::span<const std::uint8_t, kOrderHeaderSize> bytes, OrderHeader& out);
  // All 1024 bytes; those not named here are zero. The FOR text follows the
  // key expression's terminator; texts past the expression area are cut
  // (a creation refuses them first).
  void encode(std::span<std::uint8_t, kOrderHeaderSize> bytes) const;
};

struct PageHeader {
  std::uint16_t attributes = 0;
  std::uint16_t keyCount = 0;
  std::uint32_t left = kNoPage;
  std::uint32_t right = kNoPage;

  bool leaf() const { return (attributes & kPageLeaf) != 0; }
  bool root() const { return (attributes & kPageRoot) != 0; }

  static PageHeader decode(const std::uint8_t* page) {
    return {readU16(page), readU16(page + 2), readU32(page + 4), readU32(page + 8)};
  }
  void encode(std::uint8_t* page) const;
};

// The bit layout of a leaf's entries.
struct LeafLayout {
  std::uint8_t recordBits = 0;     // R
  std::uint8_t duplicateBits = 0;  // D
  std::uint8_t trailingBits = 0;   // T
  std::uint8_t entryBytes = 0;     // E

  std::uint32_t recordMask() const { return recordBits >= 32 ? 0xFFFFFFFFu : (1u << recordBits) - 1; }
  std::uint8_t duplicateMask() const { return static_cast<std::uint8_t>((1u << duplicateBits) - 1); }
  std::uint8_t trailingMask() const { return static_cast<std::uint8_t>((1u << trailingBits) - 1); }
  // The layout a new leaf of `keyLength` gets for record numbers up to
  // `largestRecord`: D and T wide enough for the key length, R a whole
  // number of bytes less their bits (at least 8 and enough for the record),
  // E the bytes of the three together.
  static LeafLayout forKeys(std::uint16_t keyLength, std::uint32_t largestRecord);
  // This layout with the record-number field grown until `record` fits: R
  // by 8 bits and E by one byte per step, the other fields as they are. R
  // stops at 32 (a record number is read as one 32-bit word), E still
  // growing by the step's byte.
  LeafLayout widenedFor(std::uint32_t record) const;
  // False when the page's parameters cannot describe entries (widths past
  // 32 bits, an entry size that does not hold them, masks that disagree).
  static bool decode(const std::uint8_t* page, LeafLayout& out);
  // Writes offsets 14 to 23; the free-bytes word is the writer's.
  void encode(std::uint8_t* page) const;

  bool operator==(const LeafLayout&) const = default;
};

struct LeafEntry {
  std::uint32_t record = 0;
  std::uint16_t duplicate = 0;
  std::uint16_t trailing = 0;
};

// Inline: a leaf scan decodes an entry per key.
// The fields of an entry read as one little-endian word (zero past its
// end). They lie in its first six bytes (the counts' 16-bit word starts at
// byte R/8, R at most 32).
inline LeafEntry leafEntryFields(std::uint64_t bits, const LeafLayout& layout) {
  LeafEntry out;
  out.record = static_cast<std::uint32_t>(bits) & layout.recordMask();
  std::size_t at = layout.recordBits / 8;
  std::uint32_t word = static_cast<std::uint32_t>((bits >> (8 * at)) & 0xFFFFu) >> (layout.recordBits % 8);
  out.duplicate = static_cast<std::uint16_t>(word & layout.duplicateMask());
  out.trailing = static_cast<std::uint16_t>((word >> layout.duplicateBits) & layout.trailingMask());
  return out;
}

inline LeafEntry decodeLeafEntry(const std::uint8_t* entry, const LeafLayout& layout) {
  // Byte by byte: an entry near the end of the entry area may be shorter
  // than a word read from it.
  std::uint64_t bits = 0;
  for (std::size_t i = layout.entryBytes < 8 ? layout.entryBytes : 8; i-- > 0;) bits = bits << 8 | entry[i];
  return leafEntryFields(bits, layout);
}

// Entry `i` of a leaf page: one word read where the page holds eight bytes
// from the entry on (every leaf walk reads entries one after another).
inline LeafEntry leafEntryAt(const std::uint8_t* page, std::size_t i, const LeafLayout& layout) {
  const std::size_t at = kLeafHeaderSize + i * layout.entryBytes;
  if constexpr (std::endian::native == std::endian::little) {
    if (at + 8 <= kIndexPageSize) {
      std::uint64_t bits;
      std::memcpy(&bits, page + at, sizeof bits);
      if (layout.entryBytes < 8) bits &= (std::uint64_t{1} << (8 * layout.entryBytes)) - 1;
      return leafEntryFields(bits, layout);
    }
  }
  return decodeLeafEntry(page + at, layout);
}
void encodeLeafEntry(std::uint8_t* entry, const LeafLayout& layout, const LeafEntry& value);

// Rebuilds key `i` of a leaf into `key` from key i - 1 at `previous` (the
// same buffer when the keys are rebuilt in place; unused for the first
// key): the entry's duplicate bytes are kept, its stored bytes, which end at
// `data`, follow, and pad ends it; `data` moves down to where they begin
// and `entry` is the entry read. False, the key and `data` unchanged, when
// the counts do not fit the key (or the first key claims shared bytes) or
// the stored bytes would reach below `low`. Inline: every leaf walk, scan
// and decode goes through it.
inline bool rebuildLeafKey(const std::uint8_t* page, const LeafLayout& layout, std::uint16_t keyLength,
                           std::uint8_t pad, std::size_t i, std::size_t low, const std::uint8_t* previous,
                           std::uint8_t* key, std::size_t& data, LeafEntry& entry) {
  entry = leafEntryAt(page, i, layout);
  if ((i == 0 && entry.duplicate != 0) || entry.duplicate + entry.trailing > keyLength) return false;
  std::size_t stored = keyLength - entry.duplicate - entry.trailing;
  if (data > kIndexPageSize || data < low || stored > data - low) return false;
  data -= stored;
  // Counts of 0 are common (keys equal to the one before, keys without
  // pad): no call for them.
  if (i > 0 && previous != key && entry.duplicate != 0) std::memcpy(key, previous, entry.duplicate);
  if (stored != 0) std::memcpy(key + entry.duplicate, page + data, stored);
  if (entry.trailing != 0) std::memset(key + entry.duplicate + stored, pad, entry.trailing);
  return true;
}

// How `key` is stored after `previous` (null for a leaf's first key): the
// pad characters at its end are dropped, then the bytes it shares with the
// previous key before them.
struct KeyCompression {
  std::uint16_t duplicate = 0;
  std::uint16_t trailing = 0;
  std::uint16_t stored = 0;  // key length - duplicate - trailing
};
KeyCompression compressKey(const std::uint8_t* previous, const std::uint8_t* key, std::uint16_t keyLength,
                           std::uint8_t pad);
// The same in a leaf of `layout`: what its count fields cannot hold is
// stored (a leaf of another writer may count fewer bytes than a key holds).
KeyCompression compressLeafKey(const std::uint8_t* previous, const std::uint8_t* key, std::uint16_t keyLength,
                               std::uint8_t pad, const LeafLayout& layout);

// Every key of a leaf, decoded from its start, with bounds checked against
// the page: any inconsistency (entries past the page, stored bytes that
// overlap the entries or leave the page, counts past the key length, a free
// count that disagrees) makes it a damaged page.
struct DecodedLeaf {
  PageHeader header;
  LeafLayout layout;
  std::uint16_t freeBytes = 0;
  std::vector<std::uint32_t> records;
  std::vector<std::uint8_t> keys;  // key count x key length
  const std::uint8_t* key(std::size_t i, std::uint16_t keyLength) const { return keys.data() + i * keyLength; }
};
// On false `out` holds nothing usable; its vectors are reused, not
// reallocated, by the next decode into it.
bool decodeLeaf(const std::uint8_t* page, std::uint16_t keyLength, std::uint8_t pad, DecodedLeaf& out);

// Builds one leaf from keys in order. add() answers false, changing nothing,
// when the key does not fit; finish() writes the page header, the layout and
// the free count.
class LeafBuilder {
 public:
  LeafBuilder(std::uint8_t* page, std::uint16_t keyLength, std::uint8_t pad, LeafLayout layout);
  bool add(const std::uint8_t* key, std::uint32_t record);
  // Whether a bottom-up build puts the key in this leaf: it leaves slack
  // (room for a whole key and an entry, or the stored bytes, an entry and
  // two bytes to spare), as other builders do, so leaves split alike.
  bool fitsForBuild(const std::uint8_t* key) const;
  void finish(std::uint16_t attributes, std::uint32_t left, std::uint32_t right);
  std::uint16_t keyCount() const { return count_; }
  std::size_t freeBytes() const { return free_; }

 private:
  std::uint8_t* page_;
  std::uint16_t keyLength_;
  std::uint8_t pad_;
  LeafLayout layout_;
  std::uint16_t count_ = 0;
  std::size_t free_ = kLeafSpace;
  std::size_t dataStart_ = kIndexPageSize;  // lowest stored byte so far
  std::uint8_t previous_[kMaxKeyLength];  // the key added last
};

// One interior entry.
struct InteriorEntry {
  const std::uint8_t* key = nullptr;  // key length bytes inside the page
  std::uint32_t record = 0;
  std::uint32_t child = 0;
};
std::size_t interiorCapacity(std::uint16_t keyLength);
// Entry `i` of an interior page; false when it lies past the page.
bool decodeInteriorEntry(const std::uint8_t* page, std::uint16_t keyLength, std::size_t i, InteriorEntry& out);
void encodeInteriorEntry(std::uint8_t* page, std::uint16_t keyLength, std::size_t i, const std::uint8_t* key,
                         std::uint32_t record, std::uint32_t child);

}  // namespace qf::index
