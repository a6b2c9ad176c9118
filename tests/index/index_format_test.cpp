// The index page codecs against files another implementation wrote: every
// tag's header, every leaf decoded and walked in key order as that
// implementation walked it, and every leaf built again byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "index/index_format.h"
#include "support/table_builder.h"
#include "support/reference_files.h"

namespace qf::index {
namespace {


// The lines of an expected-results file, split at tabs, by line kind.
std::multimap<std::string, std::vector<std::string>> expectedLines(const std::string& name) {
  // Field 0 is the line kind, which is also the map key, so a tag's name sits in field 1. Lines of
  // one kind keep their order in the file.
  std::multimap<std::string, std::vector<std::string>> lines;
  std::ifstream in(test::referenceFiles() / name);
  std::string line;
  while (std::getline(in, line)) {
    // Skipping empty lines also guarantees that fields[0] exists below.
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream split(line);
    // An empty field after the last tab is not produced: a line "TAGFOR, tab, NAME, tab" gives two
    // fields, not three. Callers check the size before they read a last field that may be empty.
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    lines.emplace(fields[0], fields);
  }
  return lines;
}

const std::vector<std::string>* lineFor(const std::multimap<std::string, std::vector<std::string>>& lines,
                                        const std::string& kind, const std::string& tag,
                                        const std::string& third = "") {
  // Gives the first line of that kind and tag, or null. The pointer leads into the map, so the map
  // must outlive it. The third field is compared only when the caller names one.
  auto [begin, end] = lines.equal_range(kind);
  for (auto it = begin; it != end; ++it) {
    if (it->second.size() > 1 && it->second[1] == tag && (third.empty() || it->second[2] == third)) return &it->second;
  }
  return nullptr;
}

struct Tag {
  std::string name;
  // A byte offset into the file, taken from the record number of the tag's key in the directory.
  std::uint32_t headerPosition;
  OrderHeader header;
};

// Holds the whole file in memory and hands out pointers into it, so they are good only as long as
// this object. A file without bytes counts as not present.
class IndexFile {
 public:
  explicit IndexFile(const std::string& name) : bytes_(test::readFileBytes((test::referenceFiles() / name).string())) {}
  bool present() const { return !bytes_.empty(); }
  std::size_t pages() const { return bytes_.size() / kIndexPageSize; }

  const std::uint8_t* at(std::uint32_t position) const {
    // Null for a position off a page boundary or for a page that would run past the end, so a bad
    // link in the file ends a walk and is not followed.
    return position + kIndexPageSize <= bytes_.size() && position % kIndexPageSize == 0 ? bytes_.data() + position
                                                                                         : nullptr;
  }
  bool header(std::uint32_t position, OrderHeader& out) const {
    // Checked against the header's own size, which at() does not cover.
    if (position + kOrderHeaderSize > bytes_.size()) return false;
    return OrderHeader::decode(std::span<const std::uint8_t, kOrderHeaderSize>(bytes_.data() + position, kOrderHeaderSize),
                               out);
  }

  // Every leaf of the order in key order: down the first children, then along
  // the right links. A page met twice ends the walk with a failure.
  bool leaves(const OrderHeader& order, std::uint8_t pad, std::vector<std::pair<std::uint32_t, DecodedLeaf>>& out) const {
    std::uint32_t position = order.rootPage;
    // The limit ends a descent through child links that form a loop. The page reached then is
    // still an interior one, and decodeLeaf refuses it.
    for (std::size_t depth = 0; depth < 40; ++depth) {
      const std::uint8_t* page = at(position);
      if (page == nullptr) return false;
      if (PageHeader::decode(page).leaf()) break;
      InteriorEntry first;
      // Entry 0 leads to the smallest keys; an interior page without keys has no child to follow.
      if (PageHeader::decode(page).keyCount == 0 || !decodeInteriorEntry(page, order.keyLength, 0, first)) return false;
      position = first.child;
    }
    std::set<std::uint32_t> seen;
    while (position != kNoPage) {
      const std::uint8_t* page = at(position);
      if (page == nullptr || !seen.insert(position).second) return false;
      DecodedLeaf leaf;
      if (!decodeLeaf(page, order.keyLength, pad, leaf)) return false;
      // Taken before the leaf is moved into the result.
      std::uint32_t next = leaf.header.right;
      out.emplace_back(position, std::move(leaf));
      position = next;
    }
    return true;
  }

  std::vector<Tag> tags() const {
    std::vector<Tag> tags;
    OrderHeader directory;
    // The header at position 0 describes the tag directory, itself an order whose keys are tag
    // names and whose record numbers are header positions. If it cannot be read the list stays
    // empty.
    if (!header(0, directory)) return tags;
    std::vector<std::pair<std::uint32_t, DecodedLeaf>> leaves;
    if (!this->leaves(directory, ' ', leaves)) return tags;
    for (const auto& [position, leaf] : leaves) {
      for (std::size_t i = 0; i < leaf.records.size(); ++i) {
        std::string name(reinterpret_cast<const char*>(leaf.key(i, directory.keyLength)), directory.keyLength);
        // Names are padded with blanks to the key length. For a name of blanks only, the search
        // gives npos, and adding 1 wraps to 0, which erases everything.
        name.erase(name.find_last_not_of(' ') + 1);
        Tag tag{name, leaf.records[i], {}};
        // A tag whose header does not decode is left out, and the comparison of tag counts in the
        // test then fails.
        if (header(tag.headerPosition, tag.header)) tags.push_back(tag);
      }
    }
    // The directory walk gives the tags by name, while the expected files number them by header
    // position.
    std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.headerPosition < b.headerPosition; });
    return tags;
  }

  std::vector<std::uint8_t> bytes_;
};

std::uint8_t padOf(const std::vector<std::string>& flags) {
  // The pad must be the one the key type uses, because a leaf leaves out trailing pad bytes and
  // decoding puts them back. The whole line is searched, so the place of KEYTYPE in it does not
  // matter.
  bool character = std::find(flags.begin(), flags.end(), "KEYTYPE=C") != flags.end() ||
                   std::find(flags.begin(), flags.end(), "KEYTYPE=L") != flags.end();
  return character ? ' ' : 0;
}

std::string join(const std::vector<std::uint32_t>& records) {
  std::string text;
  // Builds the form of the expected files: 3, 1 and 2 become "3 1 2", and no records give an empty
  // text.
  for (std::uint32_t r : records) text += (text.empty() ? "" : " ") + std::to_string(r);
  return text;
}

// Each file: its tags in creation order, their headers, and every tag's keys
// walked in order, as the other implementation read them.
TEST(IndexFormat, ReferenceFilesDecodeAsTheirWriterReadThem) {
  for (const char* table : {"staff", "tiny"}) {
    SCOPED_TRACE(table);
    IndexFile file(std::string(table) + ".cdx");
    if (!file.present()) GTEST_SKIP() << "no reference files beside the repository";
    auto expected = expectedLines(std::string(table) + ".expected.txt");
    OrderHeader directory;
    ASSERT_TRUE(file.header(0, directory));
    EXPECT_EQ(directory.options, kOptionTagDirectory);
    EXPECT_EQ(directory.keyLength, 10);
    std::vector<Tag> tags = file.tags();
    auto [begin, end] = expected.equal_range("TAG");
    ASSERT_EQ(tags.size(), static_cast<std::size_t>(std::distance(begin, end)));
    for (std::size_t n = 0; n < tags.size(); ++n) {
      const Tag& tag = tags[n];
      SCOPED_TRACE(tag.name);
      const auto* line = lineFor(expected, "TAG", tag.name);
      ASSERT_NE(line, nullptr) << "a tag the other implementation did not list";
      EXPECT_EQ((*line)[2], std::to_string(n + 1)) << "tags come in header-position order";
      EXPECT_EQ(lineFor(expected, "TAGKEY", tag.name)->at(2), tag.header.keyExpression);
      const auto* forLine = lineFor(expected, "TAGFOR", tag.name);
      // A tag without a filter has an empty last field, which the split drops, so a short line
      // means an empty expression.
      EXPECT_EQ(forLine->size() > 2 ? forLine->at(2) : "", tag.header.forExpression);
      const auto& flags = *lineFor(expected, "TAGFLAGS", tag.name);
      EXPECT_EQ(flags[2], std::string("DESC=") + (tag.header.descending ? "T" : "F"));
      EXPECT_EQ(flags[3], std::string("UNIQUE=") + (tag.header.unique() ? "T" : "F"));
      EXPECT_EQ(flags[5], "KEYSIZE=" + std::to_string(tag.header.keyLength));

      std::vector<std::pair<std::uint32_t, DecodedLeaf>> leaves;
      ASSERT_TRUE(file.leaves(tag.header, padOf(flags), leaves));
      std::vector<std::uint32_t> records;
      for (const auto& [position, leaf] : leaves) records.insert(records.end(), leaf.records.begin(), leaf.records.end());
      // Leaves hold their keys ascending even for a descending tag, so the whole walk is turned
      // round before it is compared: 4 7 2 becomes 2 7 4.
      if (tag.header.descending) std::reverse(records.begin(), records.end());
      EXPECT_EQ(lineFor(expected, "KEYCOUNT", tag.name, "OFF")->at(3), std::to_string(records.size()));
      const auto& order = *lineFor(expected, "ORDER", tag.name, "OFF");
      // An order without records has no fifth field, for the same reason as the missing filter
      // above.
      EXPECT_EQ(order.size() > 4 ? order[4] : "", join(records));
    }
  }
}

// Character keys come back as the other implementation showed them.
TEST(IndexFormat, CharacterKeysDecodeToTheirValues) {
  IndexFile file("staff.cdx");
  if (!file.present()) GTEST_SKIP() << "no reference files beside the repository";
  auto expected = expectedLines("staff.expected.txt");
  for (const Tag& tag : file.tags()) {
    const auto& flags = *lineFor(expected, "TAGFLAGS", tag.name);
    // Positions in the expected lines count along the tag's own order, so they match this
    // ascending walk only for tags that are not descending. Keys padded with zero are not plain
    // text and are left out.
    if (padOf(flags) != ' ' || tag.header.descending) continue;
    SCOPED_TRACE(tag.name);
    std::vector<std::pair<std::uint32_t, DecodedLeaf>> leaves;
    ASSERT_TRUE(file.leaves(tag.header, ' ', leaves));
    std::vector<std::pair<std::uint32_t, std::string>> keys;
    for (const auto& [position, leaf] : leaves) {
      for (std::size_t i = 0; i < leaf.records.size(); ++i) {
        keys.emplace_back(leaf.records[i], std::string(reinterpret_cast<const char*>(leaf.key(i, tag.header.keyLength)),
                                                       tag.header.keyLength));
      }
    }
    auto [begin, end] = expected.equal_range("KEYVAL");
    int checked = 0;
    for (auto it = begin; it != end; ++it) {
      const auto& line = it->second;
      if (line[1] != tag.name) continue;
      // Positions in the file start at 1, hence the minus 1 at each use as an index.
      std::size_t position = std::stoul(line[2]);
      ASSERT_LE(position, keys.size());
      EXPECT_EQ(std::to_string(keys[position - 1].first), line[3]) << "key " << position;
      EXPECT_EQ("C:" + keys[position - 1].second, line[4]) << "key " << position;
      ++checked;
    }
    // An exact count, so that missing KEYVAL lines cannot let a tag pass without any comparison.
    EXPECT_EQ(checked, 10);
  }
}

// Every leaf of the reference files, built again from its keys with its own
// layout, gives the same bytes: the codec writes what other readers expect.
TEST(IndexFormat, LeavesBuiltAgainAreByteForByteTheSame) {
  for (const char* table : {"staff", "tiny"}) {
    SCOPED_TRACE(table);
    IndexFile file(std::string(table) + ".cdx");
    if (!file.present()) GTEST_SKIP() << "no reference files beside the repository";
    auto expected = expectedLines(std::string(table) + ".expected.txt");
    OrderHeader directory;
    ASSERT_TRUE(file.header(0, directory));
    // The tag directory is an order like the rest, with blank-padded keys, so its leaves are
    // rebuilt too.
    std::vector<std::pair<OrderHeader, std::uint8_t>> orders = {{directory, ' '}};
    for (const Tag& tag : file.tags()) orders.emplace_back(tag.header, padOf(*lineFor(expected, "TAGFLAGS", tag.name)));
    int pages = 0;
    for (const auto& [order, pad] : orders) {
      std::vector<std::pair<std::uint32_t, DecodedLeaf>> leaves;
      ASSERT_TRUE(file.leaves(order, pad, leaves));
      for (const auto& [position, leaf] : leaves) {
        std::uint8_t built[kIndexPageSize];
        // The leaf's own layout is used and not one from forKeys, because other bit widths would
        // pack the same keys into different bytes.
        LeafBuilder builder(built, order.keyLength, pad, leaf.layout);
        for (std::size_t i = 0; i < leaf.records.size(); ++i) {
          ASSERT_TRUE(builder.add(leaf.key(i, order.keyLength), leaf.records[i])) << "page " << position;
        }
        builder.finish(leaf.header.attributes, leaf.header.left, leaf.header.right);
        const std::uint8_t* original = file.at(position);
        // Entries grow up from the header and key bytes fill the page from its end, with the free
        // bytes between them. With a header of 24 bytes, 10 entries of 3 bytes end at 54, and 300
        // free bytes put the key bytes at 354.
        std::size_t entriesEnd = kLeafHeaderSize + leaf.records.size() * leaf.layout.entryBytes;
        std::size_t dataStart = entriesEnd + leaf.freeBytes;
        // Has to hold before the comparisons, since dataStart comes from the original's free
        // count.
        ASSERT_EQ(builder.freeBytes(), leaf.freeBytes) << "page " << position;
        auto differ = std::mismatch(built, built + entriesEnd, original);
        EXPECT_EQ(differ.first, built + entriesEnd)
            << "page " << position << ": header or entries differ at " << (differ.first - built);
        // The free gap between the entries and the key bytes is not compared, as neither side
        // gives its content a meaning.
        EXPECT_TRUE(std::equal(built + dataStart, built + kIndexPageSize, original + dataStart))
            << "page " << position << ": key bytes";
        ++pages;
      }
    }
    EXPECT_GT(pages, 0);
  }
}

// Damaged leaves are refused, never read past the page.
TEST(IndexFormat, DamagedLeavesAreRefused) {
  std::uint8_t page[kIndexPageSize];
  LeafLayout layout = LeafLayout::forKeys(10, 1000);
  LeafBuilder builder(page, 10, ' ', layout);
  // Blank-padded to the key length of 10 and in ascending order. APRICOT shares its first two
  // bytes with APPLE and ends in three blanks, so decoding it exercises both the duplicate and the
  // trailing count.
  const char* keys[] = {"APPLE     ", "APRICOT   ", "BANANA    "};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(builder.add(reinterpret_cast<const std::uint8_t*>(keys[i]), i + 1u));
  builder.finish(kPageRoot, kNoPage, kNoPage);
  DecodedLeaf leaf;
  ASSERT_TRUE(decodeLeaf(page, 10, ' ', leaf));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(leaf.key(1, 10)), 10), "APRICOT   ");

  struct Damage {
    const char* what;
    void (*apply)(std::uint8_t* page);
  };
  // Each change breaks one field of a good leaf. For example, 200 entries of 3 bytes would need
  // 600 bytes, more than a page, and the first key cannot share bytes with a key before it.
  const Damage damages[] = {
      {"not a leaf", [](std::uint8_t* p) { p[0] = 1; }},
      {"key count past the page", [](std::uint8_t* p) { writeU16(p + 2, 200); }},
      {"free count that disagrees", [](std::uint8_t* p) { writeU16(p + 12, readU16(p + 12) + 1); }},
      {"record bits past 32", [](std::uint8_t* p) { p[20] = 40; }},
      {"mask that disagrees with the bits", [](std::uint8_t* p) { p[18] = 0x07; }},
      {"entry too small for its bits", [](std::uint8_t* p) { p[23] = 1; }},
      {"first key with a duplicate count", [](std::uint8_t* p) { p[24 + 2] |= 0x01; }},
  };
  for (const Damage& damage : damages) {
    // A fresh copy for every case, so that one damage cannot hide behind an earlier one.
    std::uint8_t copy[kIndexPageSize];
    std::memcpy(copy, page, sizeof copy);
    damage.apply(copy);
    EXPECT_FALSE(decodeLeaf(copy, 10, ' ', leaf)) << damage.what;
  }
}

// What the writer chooses: the leaf layout for a key length and a record
// count, and the header's texts and flags in their places.
TEST(IndexFormat, LayoutsAndHeadersOfNewOrders) {
  struct Case {
    std::uint16_t keyLength;
    std::uint32_t records;
    std::uint8_t r, d, e;
  };
  // In every row r plus twice d fills the entry: 16 + 4 + 4 bits are 3 bytes, 14 + 5 + 5 are 3, 24
  // + 4 + 4 are 4 and 14 + 1 + 1 are 2. The record number thus gets the bits the two counts leave
  // over.
  const Case cases[] = {{10, 400, 16, 4, 3}, {8, 410, 16, 4, 3}, {24, 410, 14, 5, 3}, {10, 70000, 24, 4, 4},
                        {1, 5, 14, 1, 2}};
  for (const Case& c : cases) {
    LeafLayout layout = LeafLayout::forKeys(c.keyLength, c.records);
    EXPECT_EQ(layout.recordBits, c.r) << c.keyLength << "/" << c.records;
    EXPECT_EQ(layout.duplicateBits, c.d);
    // The same width as the duplicate count, because either count can reach the key length: 4 bits
    // hold up to 15 for a key of 10, 5 bits up to 31 for one of 24.
    EXPECT_EQ(layout.trailingBits, c.d);
    EXPECT_EQ(layout.entryBytes, c.e);
  }
  // An interior entry is the key with two 4-byte numbers, 18 bytes here. The 500 bytes after the
  // 12-byte page header hold 27 of them.
  EXPECT_EQ(interiorCapacity(10), 27u);

  OrderHeader header;
  header.rootPage = 1536;
  header.keyLength = 24;
  header.options = kOptionCompact | kOptionCompound | kOptionFor;
  header.descending = true;
  header.keyExpression = "UPPER(NAME)";
  header.forExpression = "PAY > 4000";
  std::uint8_t bytes[kOrderHeaderSize];
  header.encode(bytes);
  // Both numbers count the ending zero: UPPER(NAME) has 11 characters and makes 12, PAY > 4000 has
  // 10 and makes 11.
  EXPECT_EQ(readU16(bytes + 504), 12);
  EXPECT_EQ(readU16(bytes + 506), 11);
  OrderHeader back;
  ASSERT_TRUE(OrderHeader::decode(bytes, back));
  EXPECT_EQ(back.keyExpression, "UPPER(NAME)");
  EXPECT_EQ(back.forExpression, "PAY > 4000");
  EXPECT_TRUE(back.descending);
  EXPECT_EQ(back.rootPage, 1536u);
  bytes[1023] = 'x';
  // Fills the text area from 512 to the header's last byte, so no zero is left to end the key
  // expression and the decoder must stop at the boundary.
  std::memset(bytes + 512, 'x', 512);
  EXPECT_FALSE(OrderHeader::decode(bytes, back)) << "a key expression without its end";
}

}  // namespace
}  // namespace qf::index
