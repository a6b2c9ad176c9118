// A key added where its leaf stands gives the bytes of the leaf encoded
// afresh with the key in its place, for keys that share prefixes and end in
// pad, in layouts whose count fields are narrower than the key, at every
// place in the leaf; and a key that does not fit, a record past the field
// or a damaged page leave the page as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "index/index_format.h"
#include "index/leaf_insertion.h"

namespace qf::test {
namespace {

using index::kIndexPageSize;
using index::kNoPage;
using index::LeafLayout;
using Page = std::vector<std::uint8_t>;

struct LeafKey {
  std::string bytes;
  std::uint32_t record = 0;
};

struct Shape {
  const char* name;
  std::uint16_t keyLength;
  std::uint8_t pad;
  LeafLayout layout;
};

// A leaf holding `keys` in the given order, as the builder encodes them;
// false when they do not fit one page.
bool encode(const std::vector<LeafKey>& keys, const Shape& shape, Page& page) {
  page.assign(kIndexPageSize, 0);
  index::LeafBuilder builder(page.data(), shape.keyLength, shape.pad, shape.layout);
  for (const LeafKey& k : keys) {
    if (!builder.add(reinterpret_cast<const std::uint8_t*>(k.bytes.data()), k.record)) return false;
  }
  builder.finish(index::kPageLeaf, 1536, kNoPage);
  return true;
}

// Keys over a small alphabet, the pad among its letters, so that neighbours
// share prefixes, keys end in pad and some are pad throughout.
std::string randomKey(std::mt19937& random, const Shape& shape) {
  const std::string letters = std::string("AB") + static_cast<char>(shape.pad) + "C";
  std::string key(shape.keyLength, static_cast<char>(shape.pad));
  std::size_t used = random() % (shape.keyLength + 1u);
  for (std::size_t i = 0; i < used; ++i) key[i] = letters[random() % letters.size()];
  return key;
}

TEST(LeafInsertion, GivesTheBytesOfTheLeafEncodedAfreshWithTheKeyInItsPlace) {
  const Shape shapes[] = {
      {"character keys", 10, ' ', LeafLayout::forKeys(10, 1)},
      {"numeric keys, 00 pad", 8, 0x00, LeafLayout::forKeys(8, 70000)},
      {"long keys", 120, ' ', LeafLayout::forKeys(120, 1)},
      // Another writer's leaf whose counts hold at most 7: the rest is stored.
      {"narrow count fields", 20, ' ', LeafLayout{10, 3, 3, 2}},
  };
  std::mt19937 random(20261224);
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    for (int round = 0; round < 300; ++round) {
      std::vector<LeafKey> keys;
      Page page;
      std::size_t wanted = random() % 60;
      while (keys.size() < wanted) {
        keys.push_back({randomKey(random, shape), static_cast<std::uint32_t>(random() % shape.layout.recordMask() + 1)});
        if (!encode(keys, shape, page)) {
          keys.pop_back();
          break;
        }
      }
      ASSERT_TRUE(encode(keys, shape, page));
      LeafKey added{randomKey(random, shape), static_cast<std::uint32_t>(random() % shape.layout.recordMask() + 1)};
      std::size_t at = random() % (keys.size() + 1);
      std::vector<LeafKey> after = keys;
      after.insert(after.begin() + static_cast<std::ptrdiff_t>(at), added);
      Page expected;
      bool fits = encode(after, shape, expected);
      Page edited = page;
      index::LeafInsertion result = index::insertIntoLeaf(edited.data(), shape.keyLength, shape.pad, at,
                                            reinterpret_cast<const std::uint8_t*>(added.bytes.data()), added.record);
      bool inserted = result == index::LeafInsertion::Inserted;
      if (!fits) {
        ASSERT_EQ(result, index::LeafInsertion::NoRoom) << "round " << round;
      }
      ASSERT_EQ(inserted, fits) << "round " << round << ", " << keys.size() << " keys, at " << at;
      ASSERT_EQ(edited, inserted ? expected : page) << "round " << round << ", " << keys.size() << " keys, at " << at;
      index::DecodedLeaf decoded;
      ASSERT_TRUE(index::decodeLeaf(edited.data(), shape.keyLength, shape.pad, decoded));
    }
  }
}

TEST(LeafInsertion, LeavesThePageAsItWasWhenTheKeyCannotGoInWhereItStands) {
  const Shape shape{"character keys", 10, ' ', LeafLayout::forKeys(10, 1)};
  std::vector<LeafKey> keys = {{"ALPHA     ", 1}, {"BETA      ", 2}, {"GAMMA     ", 3}};
  Page page;
  ASSERT_TRUE(encode(keys, shape, page));
  const auto* key = reinterpret_cast<const std::uint8_t*>("BRAVO     ");
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t record;
    void (*damage)(Page&);
  };
  const Case cases[] = {
      {"a record past the record field", 1, shape.layout.recordMask() + 1, [](Page&) {}},
      {"a place past the last key", 4, 4, [](Page&) {}},
      {"not a leaf", 1, 4, [](Page& p) { p[0] = 0; }},
      {"a key count past the page", 1, 4, [](Page& p) { index::writeU16(p.data() + 2, 200); }},
      {"a first key that shares bytes", 1, 4, [](Page& p) { p[index::kLeafHeaderSize + 2] |= 0x01; }},
      {"a free count past the page", 1, 4, [](Page& p) { index::writeU16(p.data() + 12, 600); }},
      {"stored bytes below the free space", 3, 4, [](Page& p) { index::writeU16(p.data() + 12, 480); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page damaged = page;
    c.damage(damaged);
    Page edited = damaged;
    EXPECT_EQ(index::insertIntoLeaf(edited.data(), shape.keyLength, shape.pad, c.at, key, c.record),
              index::LeafInsertion::Elsewise);
    EXPECT_EQ(edited, damaged);
  }
  // A leaf with no room left for the key's entry and bytes.
  std::vector<LeafKey> full;
  Page fullPage;
  for (std::uint32_t r = 1; encode(full, shape, fullPage); ++r) full.push_back({"K" + std::to_string(100000 + r) + "   ", r});
  full.pop_back();
  ASSERT_TRUE(encode(full, shape, fullPage));
  Page edited = fullPage;
  EXPECT_EQ(index::insertIntoLeaf(edited.data(), shape.keyLength, shape.pad, 0,
                                  reinterpret_cast<const std::uint8_t*>("ZZZZZZZZZZ"), 9),
            index::LeafInsertion::NoRoom);
  EXPECT_EQ(edited, fullPage);
}

}  // namespace
}  // namespace qf::test
