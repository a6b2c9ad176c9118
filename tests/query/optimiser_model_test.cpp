// The query optimiser against a plain evaluation: random queries over a
// table with tags of every kind, each set as a query and walked with the
// filtered skip in record order and in a tag's order, both ways, counted,
// and compared with the records on which the expression itself is true.
// The optimiser's own verdict is checked against the bitmap it built: exact
// means the bits are the answer, partial that they hold it, none that the
// query went to the host as a filter. Records changed and appended while
// the query is set keep the two equal. The seed is printed on a failure;
// QF_QUERY_SEED sets it, QF_QUERY_ROUNDS the number of queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "query/query_fixture.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

enum Field : std::uint16_t { kName = 1, kCity, kNum, kDate, kFlag, kQty, kNote };
constexpr int kNameWidth = 8;
constexpr int kCityWidth = 6;

struct TagKind {
  OrderRequest request;
  // The records a FOR tag holds, as an expression; empty: every record.
  std::string holds;
  bool walked = true;  // a unique tag holds one record of a key: not walked
};

const std::vector<TagKind>& tagKinds() {
  // FLAGGED and NOD come before the tags whose keys would answer their
  // conditions' fields, so that their FOR conditions answer them.
  static const std::vector<TagKind> tags = {
      {{.key = "NUM", .tag = "FLAGGED", .forText = "FLAG"}, "FLAG"},
      {{.key = "NAME", .tag = "NOD", .forText = "EMPTY(D)"}, "EMPTY(D)"},
      {{.key = "UPPER(NAME)", .tag = "UNAME"}, ""},
      {{.key = "NAME+CITY", .tag = "NAMECITY"}, ""},
      {{.key = "NUM", .tag = "NUM"}, ""},
      {{.key = "NUM", .tag = "NUMDOWN", .descending = true}, ""},
      {{.key = "D", .tag = "D"}, ""},
      {{.key = "FLAG", .tag = "FLAG"}, ""},
      {{.key = "CITY", .tag = "CITYONCE", .unique = true}, "", false},
      {{.key = "UPPER(NAME)", .tag = "POS", .forText = "NUM > 0", .descending = true}, "NUM > 0"},
  };
  return tags;
}

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  int below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(below(static_cast<int>(items.size())))];
  }

  std::string text(int length, const char* alphabet) {
    std::string out;
    const int letters = static_cast<int>(std::char_traits<char>::length(alphabet));
    for (int i = 0; i < length; ++i) out += alphabet[below(letters)];
    return out;
  }
  std::string padded(std::string text, int width) {
    text.resize(static_cast<std::size_t>(width), ' ');
    return text;
  }
  std::string number(int cents) {
    char out[32];
    std::snprintf(out, sizeof out, "%.2f", cents / 100.0);
    return out;
  }
  int cents() { return (below(801) - 400) * 25; }
  std::string date() {
    char out[16];
    std::snprintf(out, sizeof out, "%04d%02d%02d", 1998 + below(6), 1 + below(12), 1 + below(28));
    return out;
  }

  // A record's field texts, NAME to NOTE.
  std::vector<std::string> record() {
    std::string name = chance(5) ? "" : text(1 + below(kNameWidth), "aAbBc ");
    std::string city = text(below(kCityWidth + 1), "abxy");
    std::string d = chance(10) ? "" : date();
    return {name, city, number(cents()), d, chance(35) ? "T" : "F", std::to_string(below(21)),
            pick(std::vector<std::string>{"ab", "xy", "", "abxy"})};
  }

  std::string comparison() { return pick(std::vector<std::string>{"=", "==", "#", "<>", "!=", "<", "<=", ">", ">="}); }
  std::string quoted(const std::string& text) { return "'" + text + "'"; }
  std::string numberConstant() {
    if (chance(20)) return std::to_string(below(201) - 100);
    int c = cents() + (chance(20) ? 1 : 0);
    return number(c);
  }
  std::string dateConstant() { return chance(10) ? "STOD('')" : "STOD('" + date() + "')"; }

  // A comparison or other logical leaf.
  std::string leaf() {
    const std::string op = comparison();
    switch (below(16)) {
      case 0: return "UPPER(NAME) " + op + " " + quoted(text(below(kNameWidth + 2), "ABC "));
      case 1: return quoted(text(below(kNameWidth + 2), "ABC ")) + " " + op + " UPPER(NAME)";
      case 2: return "NAME " + op + " " + quoted(text(below(kNameWidth + 2), "aAbBc "));
      case 3: return "NAME+CITY " + op + " " + quoted(text(below(kNameWidth + kCityWidth + 2), "aAbBc xy"));
      case 4:
        switch (below(5)) {
          case 0: return quoted(text(1 + below(3), "aAbc")) + " $ NAME";
          case 1: return quoted(text(1 + below(3), "ABC")) + " $ UPPER(NAME)";
          case 2: return quoted(text(1 + below(3), "abxy ")) + " $ NAME+CITY";
          case 3: return quoted(text(1 + below(2), "abxy")) + " $ CITY";
          default: return "NAME $ 'aAbBc'";
        }
      case 5:
      case 6:
        return chance(70) ? "NUM " + op + " " + numberConstant() : numberConstant() + " " + op + " NUM";
      case 7: {
        int low = cents();
        int high = low + below(8000);
        return "(NUM >= " + number(low) + " .AND. NUM <= " + number(high) + ")";
      }
      case 8:
        return chance(70) ? "D " + op + " " + dateConstant() : dateConstant() + " " + op + " D";
      case 9: return pick(std::vector<std::string>{"EMPTY(D)", ".NOT. EMPTY(D)", "EMPTY(D) = .F."});
      case 10:
        return pick(std::vector<std::string>{"FLAG", ".NOT. FLAG", "FLAG = .T.", ".F. # FLAG", "FLAG == .F.",
                                             "FLAG <> .T."});
      case 11:
      case 12:
        return pick(std::vector<std::string>{
            "QTY " + op + " " + std::to_string(below(21)), "NOTE = 'ab'", "LEN(TRIM(NAME)) > " + std::to_string(below(6)),
            "SUBSTR(NAME, 2, 1) = 'a'", "CITY " + op + " " + quoted(text(below(3), "abxy")), "DELETED()",
            ".NOT. DELETED()", "RECNO() < " + std::to_string(below(4000)), "NUM * 2 > " + numberConstant(),
            "UPPER(CITY) = 'A'", "MOD(QTY, 3) = 0"});
      case 13: return "NUM > 0";
      case 14: return pick(std::vector<std::string>{".T.", ".F.", "1 = 1", "'a' > 'b'"});
      default: return "UPPER(NAME) = " + quoted(text(1 + below(2), "ABC"));
    }
  }

  std::string expression(int depth) {
    if (depth <= 0 || chance(35)) return leaf();
    switch (below(5)) {
      case 0: return ".NOT. (" + expression(depth - 1) + ")";
      case 1:
      case 2: {
        std::string out = "(" + expression(depth - 1);
        for (int n = 1 + below(2); n > 0; --n) out += " .AND. " + expression(depth - 1);
        return out + ")";
      }
      default: {
        std::string out = "(" + expression(depth - 1);
        for (int n = 1 + below(2); n > 0; --n) out += " .OR. " + expression(depth - 1);
        return out + ")";
      }
    }
  }

 private:
  std::mt19937 random_;
};

unsigned seedFromEnvironment(unsigned fallback) {
  const char* given = std::getenv("QF_QUERY_SEED");
  return given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : fallback;
}

int roundsFromEnvironment(int fallback) {
  const char* given = std::getenv("QF_QUERY_ROUNDS");
  return given != nullptr ? std::atoi(given) : fallback;
}

std::vector<std::int32_t> sorted(std::vector<std::int32_t> records) {
  std::sort(records.begin(), records.end());
  return records;
}

std::vector<std::int32_t> listOf(const std::set<std::int32_t>& records) { return {records.begin(), records.end()}; }

class OptimiserModelTest : public QueryTest {
 protected:
  void build(int records, unsigned seed) {
    seed_ = seed;
    generator_ = std::make_unique<Generator>(seed);
    DbfBuilder table;
    table.field("NAME", 'C', kNameWidth).field("CITY", 'C', kCityWidth).field("NUM", 'N', 8, 2);
    table.field("D", 'D', 8).field("FLAG", 'L', 1).field("QTY", 'N', 3).field("NOTE", 'C', 4);
    for (int i = 0; i < records; ++i) table.record(generator_->record(), generator_->chance(8));
    table.write(path("MODEL.DBF"));
    wa_ = openTable("MODEL.DBF");
    ASSERT_NE(wa_, nullptr);
    OrderCalls orders(m());
    for (const TagKind& kind : tagKinds()) {
      std::uint16_t number = 0;
      ASSERT_EQ(orders.create(wa_, kind.request, &number), 1)
          << kind.request.tag << ::testing::PrintToString(takeErrorCodes());
      numbers_.push_back(number);
    }
  }

  void focus(std::uint16_t number) { ASSERT_EQ(OrderCalls(m()).focus(wa_, number), 1); }

  // What a user sees of `selected` in the controlling tag (`tag` -1: record
  // order): the records it holds, less the deleted ones under the switch.
  std::vector<std::int32_t> seen(const std::set<std::int32_t>& selected, int tag) {
    std::set<std::int32_t> out = selected;
    auto keep = [&](const std::set<std::int32_t>& allowed) {
      std::set<std::int32_t> kept;
      std::set_intersection(out.begin(), out.end(), allowed.begin(), allowed.end(), std::inserter(kept, kept.end()));
      out = kept;
    };
    if (tag >= 0 && !tagKinds()[static_cast<std::size_t>(tag)].holds.empty()) {
      keep(plainlySelected(wa_, tagKinds()[static_cast<std::size_t>(tag)].holds));
    }
    if (task().context().deletedSwitch != 0) keep(plainlySelected(wa_, ".NOT. DELETED()"));
    return listOf(out);
  }

  // The walks and counts of the query set now, in record order and in
  // `tag`'s order, against the plain evaluation of `expression`.
  void checkVisible(const std::string& expression, int tag) {
    const std::size_t limit = static_cast<std::size_t>(recCount(wa_)) + 2;
    focus(tag >= 0 ? numbers_[static_cast<std::size_t>(tag)] : 0);
    const std::set<std::int32_t> selected = plainlySelected(wa_, expression);
    for (int order : {tag, -1}) {
      SCOPED_TRACE(order >= 0 ? "in order " + tagKinds()[static_cast<std::size_t>(order)].request.tag
                              : std::string("in record order"));
      focus(order >= 0 ? numbers_[static_cast<std::size_t>(order)] : 0);
      const std::vector<std::int32_t> want = seen(selected, order);
      std::vector<std::int32_t> forward = visibleForward(wa_, limit);
      EXPECT_EQ(sorted(forward), want);
      std::vector<std::int32_t> backward = visibleBackward(wa_, limit, generator_->chance(50));
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(backward, forward) << "backwards the walk meets the same records";
      EXPECT_EQ(queryCount(wa_), static_cast<std::int32_t>(want.size()));
      if (order < 0 && task().context().deletedSwitch == 0) {
        EXPECT_EQ(queryCount(wa_, false), static_cast<std::int32_t>(selected.size()));
      }
      if (::testing::Test::HasFailure()) return;
    }
  }

  // The optimiser's verdict against the bitmap the query left.
  void checkVerdict(const std::string& expression, std::uint16_t verdict, const std::set<std::int32_t>& selected) {
    const DbfArea& area = *wa_->dbfArea;
    // Copies: the area's record is packed, and the checks take references.
    const std::uint8_t* const bitmap = area.activeBitmap;
    const bool partial = area.queryPartial != 0;
    const std::int32_t records = recCount(wa_);
    if (verdict == 0) {
      EXPECT_EQ(bitmap, nullptr) << "no bitmap";
      EXPECT_EQ(filterText(wa_), expression) << "the query is the host's filter";
      EXPECT_EQ(m().dbfGetQueryBit(wa_, 1), 0);
      return;
    }
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(partial, verdict == 1) << "the verdict is the state the query is in";
    EXPECT_EQ(filterText(wa_), expression) << "the query's text stands as the filter text";
    std::set<std::int32_t> bits;
    for (std::int32_t record = 1; record <= records; ++record) {
      if (m().dbfGetQueryBit(wa_, record) != 0) bits.insert(record);
    }
    if (verdict == 2) {
      EXPECT_EQ(listOf(bits), listOf(selected)) << "an exact bitmap is the answer";
    } else {
      EXPECT_TRUE(std::includes(bits.begin(), bits.end(), selected.begin(), selected.end()))
          << "a partial bitmap holds every record of the answer";
    }
  }

  // Changes and appends records while the query is set.
  void changeRecords() {
    Generator& g = *generator_;
    const std::int32_t records = recCount(wa_);
    for (int n = 0; n < 8; ++n) {
      ASSERT_EQ(m().dbfGo(wa_, static_cast<std::uint32_t>(1 + g.below(records))), 1);
      std::vector<std::string> fresh = g.record();
      switch (g.below(4)) {
        case 0:
          ASSERT_EQ(g.chance(50) ? m().dbfDelete(wa_) : m().dbfRecall(wa_), 1);
          break;
        case 1:
          for (std::uint16_t f = kName; f <= kNote; ++f) ASSERT_EQ(putText(wa_, f, fresh[f - 1u]), 1);
          break;
        default: {
          std::uint16_t f = static_cast<std::uint16_t>(kName + g.below(kNote));
          ASSERT_EQ(putText(wa_, f, fresh[f - 1u]), 1);
        }
      }
      ASSERT_EQ(m().dbfFlush(wa_), 1) << ::testing::PrintToString(takeErrorCodes());
    }
    for (int n = 0; n < 2; ++n) {
      std::vector<std::string> fresh = g.record();
      ASSERT_EQ(m().dbfAppend(wa_, 0), 1);
      for (std::uint16_t f = kName; f <= kNote; ++f) ASSERT_EQ(putText(wa_, f, fresh[f - 1u]), 1);
      ASSERT_EQ(m().dbfFlush(wa_), 1) << ::testing::PrintToString(takeErrorCodes());
    }
  }

  void runQueries(int rounds, const std::function<std::string()>& next) {
    Generator& g = *generator_;
    for (int round = 0; round < rounds; ++round) {
      const std::string expression = next();
      int tag = g.below(static_cast<int>(tagKinds().size()) + 1) - 1;
      if (tag >= 0 && !tagKinds()[static_cast<std::size_t>(tag)].walked) tag = -1;
      task().context().deletedSwitch = g.chance(30) ? 1 : 0;
      SCOPED_TRACE("seed " + std::to_string(seed_) + " round " + std::to_string(round) + ": " + expression +
                   " (SET DELETED " + (task().context().deletedSwitch ? "ON" : "OFF") + ", controlling " +
                   (tag >= 0 ? tagKinds()[static_cast<std::size_t>(tag)].request.tag : std::string("none")) + ")");
      focus(tag >= 0 ? numbers_[static_cast<std::size_t>(tag)] : 0);
      const std::set<std::int32_t> selected = plainlySelected(wa_, expression);
      const std::uint16_t verdict = testQuery(wa_, expression);
      ++verdicts_[verdict];
      SCOPED_TRACE(explain(wa_, expression.c_str()));
      ASSERT_EQ(setQuery(wa_, expression), 1) << ::testing::PrintToString(takeErrorCodes());
      ASSERT_TRUE(errorCodes().empty()) << ::testing::PrintToString(takeErrorCodes());
      checkVerdict(expression, verdict, selected);
      checkVisible(expression, tag);
      if (g.chance(25)) {
        SCOPED_TRACE("after records changed and appended");
        changeRecords();
        checkVisible(expression, tag);
      }
      ASSERT_TRUE(errorCodes().empty()) << ::testing::PrintToString(takeErrorCodes());
      if (::testing::Test::HasFailure()) return;
      EXPECT_EQ(m().dbfClearQuery(wa_), 1);
      EXPECT_EQ(m().dbfClearFilter(wa_), 1);
    }
  }

  unsigned seed_ = 0;
  std::unique_ptr<Generator> generator_;
  WORKAREA* wa_ = nullptr;
  std::vector<std::uint16_t> numbers_;
  std::map<std::uint16_t, int> verdicts_;
};

TEST_F(OptimiserModelTest, RandomQueriesSeeWhatThePlainEvaluationSelects) {
  build(2500, seedFromEnvironment(20270102u));
  runQueries(roundsFromEnvironment(150), [&] { return generator_->expression(3); });
  // Every verdict was met, so every kind of query was exercised.
  EXPECT_GE(verdicts_[0], 10);
  EXPECT_GE(verdicts_[1], 10);
  EXPECT_GE(verdicts_[2], 10);
}

// Ranges too large to read beside a small part of the same conjunction are
// left to the records: the query is then partial, and sees the same. A
// range over most keys is read as the complement of the rest, so the large
// parts here take about half the keys.
TEST_F(OptimiserModelTest, LargeRangesLeftToTheRecordsSeeTheSame) {
  build(9000, seedFromEnvironment(20270103u));
  Generator& g = *generator_;
  runQueries(roundsFromEnvironment(160) / 8, [&] {
    std::string small = g.pick(std::vector<std::string>{"NUM = " + g.number(g.cents()), "D = STOD('" + g.date() + "')"});
    std::string large = g.pick(std::vector<std::string>{"NUM > 0", "D >= STOD('20010101')", ".NOT. (NUM < 0)",
                                                        "NUM <= 0.5"});
    return g.chance(50) ? small + " .AND. " + large : "(" + large + ") .AND. " + small;
  });
  EXPECT_GE(verdicts_[1], 3) << "some conjunctions left a range to the records";
  const std::string query = "NUM > 0 .AND. D = STOD('20000315')";
  focus(0);
  EXPECT_EQ(testQuery(wa_, query), 1) << "NUM > 0 holds half the records: it is left to them\n"
                                      << explain(wa_, query.c_str());
}

}  // namespace
}  // namespace qf::test

namespace qf::test {
namespace {

// A field that only begins a key answers "$" from its own bytes: a text
// found in the fields after it is no match.
TEST_F(QueryTest, ContainsOnALeadingFieldLooksInThatFieldOnly) {
  DbfBuilder table;
  table.field("NAME", 'C', 4).field("CITY", 'C', 4);
  table.record({"ab", "xy"}).record({"xy", "ab"}).record({"xa", "by"}).record({"cxyd", "e"});
  table.write(path("C.DBF"));
  WORKAREA* wa = openTable("C.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(OrderCalls(m()).create(wa, {.key = "NAME+CITY", .tag = "NC"}), 1);
  ASSERT_EQ(OrderCalls(m()).focus(wa, 0), 1);
  for (const char* query : {"'xy' $ NAME", "'ab' $ NAME", "'ab' $ NAME+CITY", "'ay' $ NAME"}) {
    SCOPED_TRACE(query);
    const std::set<std::int32_t> selected = plainlySelected(wa, query);
    EXPECT_EQ(testQuery(wa, query), 2);
    ASSERT_EQ(setQuery(wa, query), 1);
    EXPECT_EQ(visibleForward(wa, 4), listOf(selected));
    EXPECT_EQ(queryCount(wa), static_cast<std::int32_t>(selected.size()));
  }
}

// Without an order, or without a record, nothing bounds a query: it is the
// host's filter, and shows what a filter of it shows.
TEST_F(QueryTest, WithoutOrdersOrRecordsTheQueryIsTheHostsFilter) {
  DbfBuilder table;
  table.field("NUM", 'N', 4);
  for (int i = 1; i <= 6; ++i) table.record({std::to_string(i)});
  table.write(path("F.DBF"));
  DbfBuilder empty;
  empty.field("NUM", 'N', 4);
  empty.write(path("E.DBF"));
  WORKAREA* plain = openTable("F.DBF");
  WORKAREA* none = openTable("E.DBF");
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(none, nullptr);
  ASSERT_EQ(OrderCalls(m()).create(none, {.key = "NUM", .tag = "NUM"}), 1);
  EXPECT_EQ(testQuery(plain, "NUM > 4"), 0);
  ASSERT_EQ(setQuery(plain, "NUM > 4"), 1);
  EXPECT_EQ(filterText(plain), "NUM > 4");
  EXPECT_EQ(visibleForward(plain, 6), (std::vector<std::int32_t>{5, 6}));
  EXPECT_EQ(queryCount(plain), 2);
  ASSERT_EQ(setQuery(none, "NUM > 4"), 1);
  EXPECT_EQ(filterText(none), "NUM > 4");
  EXPECT_EQ(visibleForward(none, 1), std::vector<std::int32_t>{});
  EXPECT_EQ(queryCount(none), 0);
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(takeErrorCodes());
}

}  // namespace
}  // namespace qf::test
