// Moving through a table in key order, against a model the test works out
// itself from the field values: every order, walked both ways and by steps,
// equals the records sorted by key and record number, and every seek and
// scope lands where the model says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/engine.h"
#include "support/driver_fixture.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

constexpr int kRecords = 2500;
constexpr std::size_t kNameLength = 6;

struct Row {
  std::int32_t record;
  std::string name;   // as stored, padded to kNameLength
  int cents;          // NUM * 100
  std::string date;   // "CCYYMMDD", empty for a blank date
  bool flag;
};

// A key as the model orders it: text compared byte by byte (names, dates),
// or a number.
struct ModelKey {
  std::string text;
  long long number = 0;
  bool numeric = false;
  bool operator<(const ModelKey& other) const { return numeric ? number < other.number : text < other.text; }
  bool operator==(const ModelKey& other) const { return numeric ? number == other.number : text == other.text; }
};

enum class KeyOf { name, number, date, flag };

ModelKey keyOf(const Row& row, KeyOf kind) {
  switch (kind) {
    case KeyOf::name: return {row.name};
    case KeyOf::number: return {"", row.cents, true};
    case KeyOf::date: return {row.date};  // the blank date sorts before every date
    case KeyOf::flag: return {row.flag ? "T" : "F"};
  }
  return {};
}

struct Entry {
  ModelKey key;
  std::int32_t record;
};

struct TagModel {
  const char* tag;
  OrderRequest request;
  KeyOf kind;
  std::vector<Entry> entries;  // in the order's own direction
  std::uint16_t number = 0;
};

// The entries of a tag in stored order: by key, then record number; a unique
// order keeps the first record of each key, a FOR order the records that pass.
std::vector<Entry> storedOrder(const std::vector<Row>& rows, KeyOf kind, bool unique, bool onlyFlagged) {
  std::vector<Entry> entries;
  for (const Row& row : rows) {
    if (!onlyFlagged || row.flag) entries.push_back({keyOf(row, kind), row.record});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  if (unique) {
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const Entry& a, const Entry& b) { return a.key == b.key; }),
                  entries.end());
  }
  return entries;
}

std::vector<std::int32_t> recordsOf(const std::vector<Entry>& entries) {
  std::vector<std::int32_t> records;
  for (const Entry& e : entries) records.push_back(e.record);
  return records;
}

// The key bytes of a number, as numeric orders hold them: the double's bits
// with the sign bit set for values not below zero, all bits inverted for
// negative ones, most significant byte first.
std::vector<std::uint8_t> numberKeyBytes(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  bits = value < 0 ? ~bits : (value == 0 ? kSign : bits | kSign);
  std::vector<std::uint8_t> bytes(8);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  return bytes;
}

std::string centsText(int cents) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", cents / 100.0);
  return text;
}

// What a seek must do: the record it lands on (0: the end) and the found flag.
struct SeekOutcome {
  std::int32_t record = 0;
  bool found = false;
};

class NavigationModelTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    const char* given = std::getenv("QF_NAVIGATION_SEED");
    seed_ = given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : 20261224u;
    std::mt19937 random(seed_);
    const char letters[] = "abcde";
    DbfBuilder table;
    table.field("NAME", 'C', kNameLength).field("NUM", 'N', 8, 2).field("D", 'D', 8).field("FLAG", 'L', 1);
    for (int i = 1; i <= kRecords; ++i) {
      Row row;
      row.record = i;
      std::size_t length = 1 + random() % kNameLength;
      for (std::size_t c = 0; c < length; ++c) row.name += letters[random() % 5];
      row.name.resize(kNameLength, ' ');
      row.cents = static_cast<int>(random() % 4001) - 2000;
      if (random() % 10 != 0) {
        char date[16];
        std::snprintf(date, sizeof date, "%04d%02d%02d", 1990 + static_cast<int>(random() % 40),
                      1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 28));
        row.date = date;
      }
      row.flag = random() % 3 == 0;
      table.record({row.name, centsText(row.cents), row.date, row.flag ? "T" : "F"});
      rows_.push_back(row);
    }
    table.write(path("MODEL.DBF"));
    wa_ = openTable("MODEL.DBF");
    ASSERT_NE(wa_, nullptr);

    tags_ = {
        {"NAME", {.key = "NAME", .tag = "NAME"}, KeyOf::name},
        {"NUM", {.key = "NUM", .tag = "NUM"}, KeyOf::number},
        {"D", {.key = "D", .tag = "D"}, KeyOf::date},
        {"FLAG", {.key = "FLAG", .tag = "FLAG"}, KeyOf::flag},
        {"NAMEDOWN", {.key = "NAME", .tag = "NAMEDOWN", .descending = true}, KeyOf::name},
        {"NAMEONCE", {.key = "NAME", .tag = "NAMEONCE", .unique = true}, KeyOf::name},
        {"NUMFLAG", {.key = "NUM", .tag = "NUMFLAG", .forText = "FLAG"}, KeyOf::number},
        {"NAMEFDOWN", {.key = "NAME", .tag = "NAMEFDOWN", .forText = "FLAG", .descending = true}, KeyOf::name},
    };
    OrderCalls orders(m());
    for (TagModel& tag : tags_) {
      ASSERT_EQ(orders.create(wa_, tag.request, &tag.number), 1)
          << tag.tag << ::testing::PrintToString(takeErrorCodes());
      tag.entries = storedOrder(rows_, tag.kind, tag.request.unique, !tag.request.forText.empty());
      // A descending order runs through its stored order backwards.
      if (tag.request.descending) std::reverse(tag.entries.begin(), tag.entries.end());
    }
  }

  void TearDown() override {
    task().context().softSeek = 0;
    task().context().exactSwitch = 0;
    DriverTest::TearDown();
  }

  TagModel& tag(const char* name) {
    for (TagModel& t : tags_) {
      if (std::strcmp(t.tag, name) == 0) return t;
    }
    ADD_FAILURE() << "no tag " << name;
    return tags_.front();
  }

  void control(const TagModel& t) { ASSERT_EQ(OrderCalls(m()).focus(wa_, t.number), 1); }

  bool found() {
    std::int32_t flag = 0;
    m().dbfFound(wa_, &flag);
    return flag != 0;
  }

  // Go top and skip 1 to the end; the records met.
  std::vector<std::int32_t> walkForward() {
    std::vector<std::int32_t> met;
    EXPECT_EQ(m().dbfGoTop(wa_), 1);
    while (!eof(wa_) && met.size() <= static_cast<std::size_t>(kRecords)) {
      met.push_back(recno(wa_));
      EXPECT_EQ(m().dbfSkip(wa_, 1), 1);
    }
    return met;
  }

  // Go bottom and skip -1 to the beginning; the records met, from the last.
  std::vector<std::int32_t> walkBackward() {
    std::vector<std::int32_t> met;
    EXPECT_EQ(m().dbfGoBottom(wa_), 1);
    if (eof(wa_)) return met;
    while (met.size() <= static_cast<std::size_t>(kRecords)) {
      met.push_back(recno(wa_));
      EXPECT_EQ(m().dbfSkip(wa_, -1), 1);
      if (bof(wa_)) break;
    }
    return met;
  }

  std::uint16_t seekText(const std::string& text) {
    VALUE value{};
    value.type = kValueText;
    value.length = static_cast<std::uint16_t>(text.size());
    value.payload.pointer = const_cast<char*>(text.c_str());
    return m().dbfSeek(wa_, task().context().softSeek, &value);
  }

  // A value of any type but text is the key's bytes themselves.
  std::uint16_t seekBytes(std::vector<std::uint8_t> bytes) {
    VALUE value{};
    value.type = kValueDouble;
    value.length = static_cast<std::uint16_t>(bytes.size());
    value.payload.pointer = bytes.data();
    return m().dbfSeek(wa_, task().context().softSeek, &value);
  }

  // Where a seek must land in the entries (in the order's direction): on
  // the first key that does not lie before the sought one over its length.
  // `length` is the sought key's length, `full` the order's key length.
  SeekOutcome expectedSeek(const std::vector<Entry>& entries, const ModelKey& sought, std::size_t length,
                           std::size_t full, bool descending) {
    auto before = [&](const ModelKey& key) {
      if (key.numeric) return descending ? key.number > sought.number : key.number < sought.number;
      std::string head = key.text.substr(0, length);
      return descending ? head > sought.text : head < sought.text;
    };
    auto equal = [&](const ModelKey& key) {
      return key.numeric ? key.number == sought.number : key.text.compare(0, length, sought.text) == 0;
    };
    const TaskContext& t = task().context();
    auto at = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return !before(e.key); });
    if (at == entries.end()) return {};
    if (equal(at->key)) {
      // A key that goes on past the sought text with more than blanks is
      // only a partial match.
      bool partial = length < full && !at->key.numeric &&
                     at->key.text.find_first_not_of(' ', length) != std::string::npos;
      if (partial && t.softSeek == 0 && t.exactSwitch != 0) return {};
      return {at->record, true};
    }
    if (t.softSeek == 0) return {};
    return {at->record, false};
  }

  void checkSeek(const SeekOutcome& want, std::uint16_t answer, const std::string& what) {
    SCOPED_TRACE(what + " soft " + std::to_string(task().context().softSeek) + " exact " +
                 std::to_string(task().context().exactSwitch));
    EXPECT_EQ(answer, 1);
    if (want.record == 0) {
      EXPECT_TRUE(eof(wa_));
      EXPECT_EQ(recno(wa_), kRecords + 1);
    } else {
      EXPECT_FALSE(eof(wa_));
      EXPECT_EQ(recno(wa_), want.record);
    }
    EXPECT_EQ(found(), want.found);
  }

  // Each soft-seek and exact switch setting in turn.
  template <class Body>
  void underEverySwitch(Body&& body) {
    for (int soft = 0; soft <= 1; ++soft) {
      for (int exact = 0; exact <= 1; ++exact) {
        task().context().softSeek = soft;
        task().context().exactSwitch = exact;
        body();
      }
    }
  }

  std::uint16_t setScope(const std::string& low, const char* high) {
    std::vector<char> lowText(low.begin(), low.end());
    lowText.push_back('\0');
    DBSCOPE scope{lowText.data(), high};
    return m().dbfSetScope(wa_, &scope);
  }

  unsigned seed_ = 0;
  std::vector<Row> rows_;
  std::vector<TagModel> tags_;
  WORKAREA* wa_ = nullptr;
};

TEST_F(NavigationModelTest, EveryOrderWalksInKeyOrderBothWays) {
  SCOPED_TRACE("seed " + std::to_string(seed_) + " (QF_NAVIGATION_SEED repeats a run)");
  for (const TagModel& t : tags_) {
    SCOPED_TRACE(t.tag);
    control(t);
    std::vector<std::int32_t> want = recordsOf(t.entries);
    EXPECT_EQ(walkForward(), want);
    std::vector<std::int32_t> backward = want;
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(walkBackward(), backward);
    EXPECT_TRUE(bof(wa_));
    EXPECT_EQ(recno(wa_), want.front()) << "before the first key the area stays on the first";

    // From the end: one step back is the last key; one forward from the last is the end.
    ASSERT_EQ(m().dbfGoBottom(wa_), 1);
    ASSERT_EQ(m().dbfSkip(wa_, 1), 1);
    EXPECT_TRUE(eof(wa_));
    EXPECT_EQ(recno(wa_), kRecords + 1);
    ASSERT_EQ(m().dbfSkip(wa_, -1), 1);
    EXPECT_FALSE(eof(wa_));
    EXPECT_EQ(recno(wa_), want.back());
  }
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

TEST_F(NavigationModelTest, SkipsOfSeveralKeysLandWhereTheModelSays) {
  SCOPED_TRACE("seed " + std::to_string(seed_));
  for (const TagModel& t : tags_) {
    SCOPED_TRACE(t.tag);
    control(t);
    std::vector<std::int32_t> want = recordsOf(t.entries);
    const std::int32_t n = static_cast<std::int32_t>(want.size());
    for (std::int32_t step : {2, 7, 97, n - 1, n, n + 5}) {
      SCOPED_TRACE("by " + std::to_string(step));
      ASSERT_EQ(m().dbfGoTop(wa_), 1);
      for (std::int32_t at = 0;; at += step) {
        if (at >= n) {
          EXPECT_TRUE(eof(wa_));
          break;
        }
        ASSERT_FALSE(eof(wa_)) << "at " << at;
        EXPECT_EQ(recno(wa_), want[at]) << "at " << at;
        ASSERT_EQ(m().dbfSkip(wa_, step), 1);
      }
      ASSERT_EQ(m().dbfGoBottom(wa_), 1);
      for (std::int32_t at = n - 1;; at -= step) {
        if (at < 0) {
          EXPECT_TRUE(bof(wa_));
          EXPECT_EQ(recno(wa_), want.front());
          break;
        }
        EXPECT_EQ(recno(wa_), want[at]) << "at " << at;
        ASSERT_EQ(m().dbfSkip(wa_, -step), 1);
      }
    }
  }
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

// A record a FOR order leaves out has no key there, but its key says where
// it would stand (after the equal keys of lower records): a skip from it
// counts the key at that place as the first step in the order's direction,
// and a skip back from before the first key stops on it with BOF.
TEST_F(NavigationModelTest, SkipsFromARecordWithoutAKeyLandWhereTheModelSays) {
  SCOPED_TRACE("seed " + std::to_string(seed_));
  for (const TagModel& t : tags_) {
    if (t.request.forText.empty()) continue;
    SCOPED_TRACE(t.tag);
    control(t);
    const bool descending = t.request.descending;
    // The stored order (ascending), whatever the direction.
    std::vector<Entry> stored = t.entries;
    if (descending) std::reverse(stored.begin(), stored.end());
    int tried = 0;
    for (const Row& row : rows_) {
      if (row.flag || ++tried > 150) continue;
      const ModelKey key = keyOf(row, t.kind);
      const std::size_t place = static_cast<std::size_t>(
          std::count_if(stored.begin(), stored.end(), [&](const Entry& e) {
            return e.key < key || (e.key == key && e.record < row.record);
          }));
      // The entries after and before the record in the order's direction, nearest first.
      std::vector<std::int32_t> after, before;
      for (std::size_t i = place; i < stored.size(); ++i) (descending ? before : after).push_back(stored[i].record);
      for (std::size_t i = place; i-- > 0;) (descending ? after : before).push_back(stored[i].record);
      for (std::int32_t step : {1, 2, 3, -1, -2, -3}) {
        SCOPED_TRACE("record " + std::to_string(row.record) + " by " + std::to_string(step));
        ASSERT_EQ(m().dbfGo(wa_, static_cast<std::uint32_t>(row.record)), 1);
        ASSERT_EQ(m().dbfSkip(wa_, step), 1);
        const std::vector<std::int32_t>& way = step > 0 ? after : before;
        const std::size_t reach = static_cast<std::size_t>(step > 0 ? step : -step);
        if (reach <= way.size()) {
          EXPECT_EQ(recno(wa_), way[reach - 1]);
          EXPECT_FALSE(eof(wa_));
          EXPECT_FALSE(bof(wa_));
        } else if (step > 0) {
          EXPECT_TRUE(eof(wa_));
          EXPECT_EQ(recno(wa_), kRecords + 1);
        } else {
          EXPECT_TRUE(bof(wa_));
          EXPECT_EQ(recno(wa_), t.entries.front().record) << "before the first key the area stays on the first";
        }
      }
    }
  }
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

TEST_F(NavigationModelTest, CharacterSeeksFindTheModelsKey) {
  SCOPED_TRACE("seed " + std::to_string(seed_));
  std::mt19937 random(seed_ + 1);
  for (const char* name : {"NAME", "NAMEDOWN", "NAMEONCE"}) {
    TagModel& t = tag(name);
    SCOPED_TRACE(name);
    control(t);
    // Whole keys that exist, their first letters, texts between keys and
    // texts before the first and after the last key.
    std::vector<std::string> sought = {"0", "zz", "e     ", "a", "aaaaaa", "eeeeee", "ab", "dc"};
    for (int i = 0; i < 12; ++i) sought.push_back(rows_[random() % rows_.size()].name);
    for (int i = 0; i < 12; ++i) sought.push_back(rows_[random() % rows_.size()].name.substr(0, 1 + random() % 3));
    for (int i = 0; i < 12; ++i) sought.push_back(std::string(1, "abcdef"[random() % 6]) + "f");
    for (const std::string& text : sought) {
      underEverySwitch([&] {
        SeekOutcome want = expectedSeek(t.entries, {text}, text.size(), kNameLength, t.request.descending);
        checkSeek(want, seekText(text), "'" + text + "'");
      });
    }
  }
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

TEST_F(NavigationModelTest, NumberAndDateSeeksFindTheModelsKey) {
  SCOPED_TRACE("seed " + std::to_string(seed_));
  TagModel& numbers = tag("NUM");
  control(numbers);
  std::vector<int> cents = {-2500, -2000, -1999, -1, 0, 1, 1999, 2000, 2500, -150, 150};
  for (int i = 0; i < 10; ++i) cents.push_back(rows_[static_cast<std::size_t>(i) * 97 % rows_.size()].cents);
  for (int value : cents) {
    underEverySwitch([&] {
      SeekOutcome want = expectedSeek(numbers.entries, {"", value, true}, 8, 8, false);
      checkSeek(want, seekBytes(numberKeyBytes(value / 100.0)), "key bytes of " + centsText(value));
      // The same number given as text goes through the driver's conversion.
      checkSeek(want, seekText(centsText(value)), "text " + centsText(value));
    });
  }
  TagModel& dates = tag("D");
  control(dates);
  std::vector<std::string> days = {"19000101", "19900101", "20291231", "20991231", "20100615"};
  for (int i = 0; i < 8; ++i) days.push_back(rows_[static_cast<std::size_t>(i) * 131 % rows_.size()].date);
  for (const std::string& day : days) {
    underEverySwitch([&] {
      SeekOutcome want = expectedSeek(dates.entries, {day}, 8, 8, false);
      checkSeek(want, seekText(day), "date '" + day + "'");
    });
  }
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

// The scope [b, c] on names: the keys whose first letter lies from b to c.
std::vector<Entry> withinScope(const std::vector<Entry>& entries, const std::string& low, const std::string& high) {
  std::vector<Entry> inside;
  for (const Entry& e : entries) {
    if (e.key.text.substr(0, low.size()) >= low && e.key.text.substr(0, high.size()) <= high) inside.push_back(e);
  }
  return inside;
}

TEST_F(NavigationModelTest, AScopeKeepsTopBottomSkipsAndSeeksWithinItsKeys) {
  SCOPED_TRACE("seed " + std::to_string(seed_));
  for (const char* name : {"NAME", "NAMEDOWN"}) {
    TagModel& t = tag(name);
    SCOPED_TRACE(name);
    control(t);
    ASSERT_EQ(setScope("b", "c"), 1) << ::testing::PrintToString(takeErrorCodes());
    std::vector<Entry> inside = withinScope(t.entries, "b", "c");
    ASSERT_FALSE(inside.empty());
    std::vector<std::int32_t> want = recordsOf(inside);
    EXPECT_EQ(walkForward(), want);
    std::vector<std::int32_t> backward = want;
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(walkBackward(), backward);

    ASSERT_EQ(m().dbfGoBottom(wa_), 1);
    EXPECT_EQ(recno(wa_), want.back());
    ASSERT_EQ(m().dbfSkip(wa_, 1), 1);
    EXPECT_TRUE(eof(wa_)) << "one step past the scope's last key";
    ASSERT_EQ(m().dbfSkip(wa_, -1), 1);
    EXPECT_EQ(recno(wa_), want.back()) << "one step back from the end: the scope's last key";

    // Seeks inside the scope find the model's key; outside it, the end.
    task().context().softSeek = 0;
    for (const std::string& text : {std::string("b"), std::string("bc"), std::string("cd"), std::string("c")}) {
      checkSeek(expectedSeek(inside, {text}, text.size(), kNameLength, t.request.descending), seekText(text),
                "in scope '" + text + "'");
    }
    for (const std::string& text : {std::string("a"), std::string("d"), std::string("eee")}) {
      checkSeek({}, seekText(text), "outside the scope '" + text + "'");
    }
    task().context().softSeek = 1;
    seekText(t.request.descending ? "a" : "d");
    EXPECT_FALSE(found()) << "a soft seek beyond the scope finds nothing";

    // Cleared, the order runs through all its keys again.
    ASSERT_EQ(m().dbfClearScope(wa_), 1);
    task().context().softSeek = 0;
    EXPECT_EQ(walkForward(), recordsOf(t.entries));
  }
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

TEST_F(NavigationModelTest, ALowBoundAloneScopesTheKeysThatBeginWithIt) {
  SCOPED_TRACE("seed " + std::to_string(seed_));
  TagModel& t = tag("NAME");
  control(t);
  ASSERT_EQ(setScope("cd", nullptr), 1) << ::testing::PrintToString(takeErrorCodes());
  std::vector<Entry> inside = withinScope(t.entries, "cd", "cd");
  ASSERT_FALSE(inside.empty());
  ASSERT_EQ(m().dbfGoTop(wa_), 1);
  EXPECT_EQ(recno(wa_), inside.front().record);
  ASSERT_EQ(m().dbfGoBottom(wa_), 1);
  EXPECT_EQ(recno(wa_), inside.back().record);
  // A low bound without keys and without a high bound: nothing is in scope.
  setScope("ff", nullptr);
  m().dbfGoTop(wa_);
  EXPECT_TRUE(eof(wa_));
  takeErrorCodes();
}

TEST_F(NavigationModelTest, NumberScopesAndScopesOfOtherOrdersStayApart) {
  SCOPED_TRACE("seed " + std::to_string(seed_));
  TagModel& numbers = tag("NUM");
  control(numbers);
  ASSERT_EQ(setScope("-1.5", "2.25"), 1) << ::testing::PrintToString(takeErrorCodes());
  std::vector<std::int32_t> want;
  for (const Entry& e : numbers.entries) {
    if (e.key.number >= -150 && e.key.number <= 225) want.push_back(e.record);
  }
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(walkForward(), want);

  // Another order controls without the scope; back again, the scope holds.
  TagModel& names = tag("NAME");
  control(names);
  EXPECT_EQ(walkForward(), recordsOf(names.entries));
  control(numbers);
  EXPECT_EQ(walkForward(), want);
  ASSERT_EQ(m().dbfClearScope(wa_), 1);
  EXPECT_EQ(walkForward(), recordsOf(numbers.entries));
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

// Bounds of every key type, as the host gives them in text: each walk in
// scope meets the records of the model whose keys lie within.
TEST_F(NavigationModelTest, ScopesOfEveryKeyTypeKeepTheirKeys) {
  SCOPED_TRACE("seed " + std::to_string(seed_));
  struct Case {
    const char* tag;
    const char* low;
    const char* high;
    std::function<bool(const Row&)> inside;
  };
  const std::vector<Case> cases = {
      {"D", "19950101", "20051231", [](const Row& r) { return r.date >= "19950101" && r.date <= "20051231"; }},
      {"D", "", "19921231", [](const Row& r) { return r.date <= "19921231"; }},
      {"FLAG", "T", nullptr, [](const Row& r) { return r.flag; }},
      {"NUMFLAG", "-5", "5.5", [](const Row& r) { return r.flag && r.cents >= -500 && r.cents <= 550; }},
      {"NAMEONCE", "ab", "b", [](const Row& r) { return r.name.substr(0, 2) >= "ab" && r.name.substr(0, 1) <= "b"; }},
  };
  for (const Case& c : cases) {
    TagModel& t = tag(c.tag);
    SCOPED_TRACE(std::string(c.tag) + " from '" + c.low + "' to '" + (c.high != nullptr ? c.high : "") + "'");
    control(t);
    ASSERT_EQ(setScope(c.low, c.high), 1) << ::testing::PrintToString(takeErrorCodes());
    std::vector<std::int32_t> want;
    for (const Entry& e : t.entries) {
      if (c.inside(rows_[static_cast<std::size_t>(e.record) - 1])) want.push_back(e.record);
    }
    EXPECT_EQ(walkForward(), want);
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(walkBackward(), want);
    ASSERT_EQ(m().dbfClearScope(wa_), 1);
  }
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

TEST_F(NavigationModelTest, AScopeTextLongerThanTheKeyIsCutInPlace) {
  TagModel& t = tag("NAME");
  control(t);
  char low[] = "bbbbbbbbbb";
  DBSCOPE scope{low, "c"};
  EXPECT_EQ(m().dbfSetScope(wa_, &scope), 1);
  EXPECT_STREQ(low, "bbbbbb");
  // Without a controlling order there is nothing to scope.
  ASSERT_EQ(OrderCalls(m()).focus(wa_, 0), 1);
  char again[] = "b";
  DBSCOPE none{again, nullptr};
  EXPECT_EQ(m().dbfSetScope(wa_, &none), 0);
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

TEST_F(NavigationModelTest, ScopesAreGivenBackWhenClearedReplacedOrTheirOrdersClose) {
  OrderCalls orders(m());
  TagModel& names = tag("NAME");
  TagModel& numbers = tag("NUM");
  // Moving caches keys of the scope's ends; a scope change gives them back.
  ASSERT_EQ(m().dbfClearScope(wa_), 1);
  const std::size_t before = host::Engine::liveBlocks();
  control(names);
  ASSERT_EQ(setScope("b", "c"), 1);
  EXPECT_GT(host::Engine::liveBlocks(), before);
  ASSERT_EQ(setScope("a", nullptr), 1);
  control(numbers);
  ASSERT_EQ(setScope("-1", "1"), 1);
  ASSERT_EQ(m().dbfClearScope(wa_), 1);
  control(names);
  ASSERT_EQ(m().dbfClearScope(wa_), 1);
  EXPECT_EQ(host::Engine::liveBlocks(), before) << "a scope set, replaced or cleared was not given back";

  // A rebuild lays the orders out anew without their scopes.
  ASSERT_EQ(setScope("b", "c"), 1);
  ASSERT_EQ(orders.rebuild(wa_), 1);
  EXPECT_EQ(walkForward(), recordsOf(names.entries));

  ASSERT_EQ(orders.clear(wa_), 1);
  const std::size_t withoutOrders = host::Engine::liveBlocks();
  ASSERT_EQ(orders.add(wa_, "MODEL.CDX"), 1);
  for (std::uint16_t n = 1; n <= tags_.size(); ++n) {
    ASSERT_EQ(orders.focus(wa_, n), 1);
    bool logical = orders.text(wa_, 8, n) == "FLAG";
    ASSERT_EQ(setScope(logical ? "T" : "1", logical ? nullptr : "5"), 1) << orders.text(wa_, 8, n);
  }
  ASSERT_EQ(orders.clear(wa_), 1);
  EXPECT_EQ(host::Engine::liveBlocks(), withoutOrders) << "closing orders left their scopes behind";
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

}  // namespace
}  // namespace qf::test
