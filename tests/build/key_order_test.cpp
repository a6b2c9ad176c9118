// Keys compared in the sort itself: under a byte-order host the sort never
// calls the host after its one probe and returns exactly what a stable sort
// by the host's comparison returns, for keys of every type and length, in
// memory and across runs; under any other collation the host decides, and
// is asked only from the first differing byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <vector>

#include "build/external_sort.h"
#include "build/key_order.h"
#include "support/driver_fixture.h"

namespace qf::test {
namespace {

using Comparison = std::int16_t(QF_CALL*)(const std::uint8_t*, const std::uint8_t*, std::uint16_t, std::int32_t,
                                          std::int32_t);

int gHostCalls = 0;
int gCallsFromEqualBytes = 0;
Comparison gStandIn = nullptr;

int sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

// Collations a host might have, each counting its calls.
std::int16_t QF_CALL countedBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t n, std::int32_t oem,
                                  std::int32_t character) {
  ++gHostCalls;
  if (n > 0 && a[0] == b[0]) ++gCallsFromEqualBytes;
  return gStandIn(a, b, n, oem, character);
}

std::int16_t QF_CALL reversedBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t n, std::int32_t,
                                   std::int32_t) {
  ++gHostCalls;
  if (n > 0 && a[0] == b[0]) ++gCallsFromEqualBytes;
  return static_cast<std::int16_t>(-sign(std::memcmp(a, b, n)));
}

// Letters without case for character keys; other keys by their bytes.
std::int16_t QF_CALL caseless(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t n, std::int32_t,
                              std::int32_t character) {
  ++gHostCalls;
  if (n > 0 && a[0] == b[0]) ++gCallsFromEqualBytes;
  for (std::uint16_t i = 0; i < n; ++i) {
    int x = character ? std::toupper(a[i]) : a[i];
    int y = character ? std::toupper(b[i]) : b[i];
    if (x != y) return static_cast<std::int16_t>(x < y ? -1 : 1);
  }
  return 0;
}

// The first byte weighs less than the second: not byte order, though every
// single byte sorts as its value.
std::int16_t QF_CALL backwards(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t n, std::int32_t,
                               std::int32_t) {
  ++gHostCalls;
  for (std::uint16_t i = n; i-- > 0;) {
    if (a[i] != b[i]) return static_cast<std::int16_t>(a[i] < b[i] ? -1 : 1);
  }
  return 0;
}

class KeyOrderTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    gStandIn = engine().services().compareKeys;
  }
  void TearDown() override {
    engine().services().compareKeys = gStandIn;
    build::setSortArenaSize(build::kDefaultSortArena);
    DriverTest::TearDown();
  }

  // Keys of `length` bytes with many duplicates and shared prefixes, the
  // bytes from `alphabet`; the record numbers 1, 2, ... follow each key.
  static std::vector<std::vector<std::uint8_t>> items(std::size_t count, std::uint16_t length,
                                                      const std::vector<std::uint8_t>& alphabet, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::vector<std::uint8_t>> pool;
    for (int k = 0; k < 64; ++k) {
      std::vector<std::uint8_t> key(length);
      for (auto& byte : key) byte = alphabet[random() % alphabet.size()];
      pool.push_back(key);
    }
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<std::uint8_t> item = pool[random() % pool.size()];
      // Often the pooled key with its tail changed: equal leading bytes.
      if (random() % 2 == 0) {
        for (std::size_t k = random() % length; k < length; ++k) item[k] = alphabet[random() % alphabet.size()];
      }
      std::uint32_t record = static_cast<std::uint32_t>(i + 1);
      item.resize(length + 4u);
      std::memcpy(item.data() + length, &record, 4);
      out.push_back(item);
    }
    return out;
  }

  // What the sort returns, and how often it called the host meanwhile.
  std::vector<std::vector<std::uint8_t>> sorted(const std::vector<std::vector<std::uint8_t>>& input,
                                                std::uint16_t length, std::int32_t character, bool& usedFile,
                                                build::KeyOrder::Mode& mode) {
    build::ExternalSort sort;
    EXPECT_NE(sort.begin(static_cast<std::uint32_t>(input.size()), length, 4, {0, character, false}, dir_),
              build::kSortNoPlan);
    mode = sort.keyOrder().mode();
    gHostCalls = gCallsFromEqualBytes = 0;
    for (const auto& item : input) EXPECT_EQ(sort.add(item.data(), item.data() + length), 0);
    std::vector<std::vector<std::uint8_t>> out;
    for (;;) {
      const std::uint8_t* item = nullptr;
      EXPECT_EQ(sort.next(item), 0);
      if (item == nullptr) break;
      out.emplace_back(item, item + length + 4);
    }
    usedFile = sort.usedFile();
    return out;
  }
};

TEST_F(KeyOrderTest, SortsAsAStableSortByTheHostsComparison) {
  std::vector<std::uint8_t> every(256);
  for (int b = 0; b < 256; ++b) every[b] = static_cast<std::uint8_t>(b);
  const std::vector<std::uint8_t> letters = {' ', 'a', 'A', 'b', 'B', 'z', 'Z', '0', 0x00, 0x7F, 0x80, 0xFF};
  struct Key {
    const char* what;
    std::uint16_t length;
    std::int32_t character;
    const std::vector<std::uint8_t>* alphabet;
  };
  const Key keys[] = {
      {"character 1", 1, 1, &letters},    {"character 7", 7, 1, &letters},   {"character 8", 8, 1, &letters},
      {"character 9", 9, 1, &letters},    {"character 20", 20, 1, &letters}, {"character 240", 240, 1, &letters},
      {"numeric or date 8", 8, 0, &every}, {"logical 1", 1, 0, &every},
  };
  struct Host {
    const char* what;
    Comparison compare;
    bool byteOrder;       // for character keys
    bool byteOrderOther;  // for the other types
  };
  const Host hosts[] = {
      {"byte order", countedBytes, true, true},
      {"reversed bytes", reversedBytes, false, false},
      {"letters without case", caseless, false, true},
  };
  for (const Host& h : hosts) {
    engine().services().compareKeys = h.compare;
    for (const Key& k : keys) {
      for (std::size_t arena : {build::kDefaultSortArena, build::kClassicSortArena}) {
        SCOPED_TRACE(std::string(h.what) + ", " + k.what + (arena == build::kClassicSortArena ? ", runs" : ""));
        build::setSortArenaSize(arena);
        auto input = items(k.length >= 100 ? 3000 : 16000, k.length, *k.alphabet, k.length * 31u + 5);
        auto expected = input;
        std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
          return h.compare(a.data(), b.data(), k.length, 0, k.character) < 0;
        });
        bool usedFile = false;
        build::KeyOrder::Mode mode{};
        auto got = sorted(input, k.length, k.character, usedFile, mode);
        EXPECT_EQ(usedFile, arena == build::kClassicSortArena);
        EXPECT_TRUE(got == expected);
        const bool fast = k.character ? h.byteOrder : h.byteOrderOther;
        using Mode = build::KeyOrder::Mode;
        EXPECT_EQ(mode, !fast ? Mode::kHostFromDifference : k.length == 8 ? Mode::kWords : Mode::kBytes);
        if (fast) {
          EXPECT_EQ(gHostCalls, 0);
        } else {
          EXPECT_GT(gHostCalls, 0);
          EXPECT_EQ(gCallsFromEqualBytes, 0) << "the host is asked from the first differing byte";
        }
      }
    }
  }
}

// The probe: byte order only when every byte sorts after the one below and
// the first byte weighs most; what it sees of the host is the collation and
// character-key arguments a build passes.
TEST_F(KeyOrderTest, ProbeTellsByteOrderFromOtherCollations) {
  struct Case {
    const char* what;
    Comparison compare;
    bool character;
    bool other;
  };
  const Case cases[] = {
      {"byte order", countedBytes, true, true},
      {"reversed bytes", reversedBytes, false, false},
      {"letters without case", caseless, false, true},
      {"last byte first", backwards, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine().services().compareKeys = c.compare;
    EXPECT_EQ(build::KeyOrder::hostIsByteOrder(0, 1), c.character);
    EXPECT_EQ(build::KeyOrder::hostIsByteOrder(0, 0), c.other);
  }
}

}  // namespace
}  // namespace qf::test
