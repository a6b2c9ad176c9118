// The edges of filters, locate, the filtered skip, the host's own query
// bits and the query count, on a table of ten records whose NUM is the
// record number: record 3 is deleted ("*"), record 6 carries the flag of an
// encrypted deleted record ("D").
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "query/query_fixture.h"
#include "res/messages.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

constexpr std::int32_t kRecords = 10;

class FilterEdgesTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    DbfBuilder table;
    table.field("NAME", 'C', 6).field("NUM", 'N', 5);
    for (int i = 1; i <= kRecords; ++i) table.record({"n" + std::to_string(i % 4), std::to_string(i)}, i == 3);
    std::vector<std::uint8_t> bytes = table.bytes();
    bytes[table.headerLength() + 5u * table.recordLength()] = 'D';
    writeFileBytes(path("T.DBF"), bytes);
    wa_ = openTable("T.DBF");
    ASSERT_NE(wa_, nullptr);
    OrderCalls orders(m());
    ASSERT_EQ(orders.create(wa_, {.key = "NUM", .tag = "NUM"}, &numTag_), 1);
    ASSERT_EQ(orders.create(wa_, {.key = "NUM", .tag = "ABOVE3", .forText = "NUM > 3"}, &forTag_), 1);
    ASSERT_EQ(orders.create(wa_, {.key = "NAME", .tag = "ONCE", .unique = true}, &uniqueTag_), 1);
    focus(0);
    task().clearErrors();
  }
  void TearDown() override {
    task().context().hostMode = 0;
    QueryTest::TearDown();
  }

  void focus(std::uint16_t number) { ASSERT_EQ(OrderCalls(m()).focus(wa_, number), 1); }

  // dbfSetLocate with `options`; a text only with the new-condition bit.
  std::uint16_t locate(std::uint16_t options, const std::string& text, std::int32_t& found) {
    std::string copy = text;
    VALUE compiled{}, source{}, result{}, flags{};
    source.type = kValueText;
    source.payload.pointer = copy.data();
    result.payload.integer = found;
    std::memcpy(flags.payload.bytes, &options, sizeof options);
    DBSCOPEINFO info{};
    info.compiled = &compiled;
    info.text = &source;
    info.result = &result;
    info.options = &flags;
    std::uint16_t answer = m().dbfSetLocate(wa_, &info);
    found = result.payload.integer;
    return answer;
  }

  // The records walked both ways in the controlling order, and counted.
  void expectShownInOrder(const std::vector<std::int32_t>& shown) {
    EXPECT_EQ(visibleForward(wa_, kRecords), shown);
    for (bool fromEnd : {false, true}) {
      std::vector<std::int32_t> back = visibleBackward(wa_, kRecords, fromEnd);
      EXPECT_EQ(std::vector<std::int32_t>(back.rbegin(), back.rend()), shown) << (fromEnd ? "from EOF" : "");
    }
    EXPECT_EQ(queryCount(wa_), static_cast<std::int32_t>(shown.size()));
  }
  // The same in record order and in NUM's.
  void expectShown(const std::vector<std::int32_t>& shown) {
    for (std::uint16_t order : {std::uint16_t{0}, numTag_}) {
      SCOPED_TRACE(order);
      focus(order);
      expectShownInOrder(shown);
    }
  }

  WORKAREA* wa_ = nullptr;
  std::uint16_t numTag_ = 0, forTag_ = 0, uniqueTag_ = 0;
};

TEST_F(FilterEdgesTest, FilteredSkipAtTheEdges) {
  enum Start { top = 0, end = -1 };
  struct Case {
    const char* what;
    const char* filter;
    bool inOrder;
    std::int32_t start;  // a record number, or top, or end (the EOF past the last visible)
    std::int32_t skip;
    std::int32_t record;
    bool bof, eof;
  };
  const Case cases[] = {
      {"a skip of 0 stays", "NUM > 4", false, 7, 0, 7, false, false},
      {"a skip of 0 stays on an invisible record", "NUM > 4", true, 2, 0, 2, false, false},
      {"back from the first visible record", "NUM > 4", false, top, -1, 5, true, false},
      {"back from the first visible record in an order", "NUM > 4", true, top, -1, 5, true, false},
      // Nothing visible: both ends at once.
      {"back from the end when nothing is visible", "NUM > 100", false, top, -1, kRecords + 1, true, true},
      {"back from the end when nothing is visible, in an order", "NUM > 100", true, top, -1, kRecords + 1, true,
       true},
      {"forward past the last visible record", "NUM < 5", false, 4, 1, kRecords + 1, false, true},
      {"forward past the last visible record in an order", "NUM < 5", true, 4, 1, kRecords + 1, false, true},
      {"several visible records on", "MOD(NUM, 2) = 0", false, top, 3, 8, false, false},
      {"several back from the end", "MOD(NUM, 2) = 1", true, end, -2, 7, false, false},
      {"back from the end to the first", "MOD(NUM, 2) = 1", false, end, -9, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    focus(c.inOrder ? numTag_ : 0);
    ASSERT_EQ(setFilter(wa_, c.filter), 1);
    if (c.start == top) {
      ASSERT_EQ(m().dbfGoTop(wa_), 1);
    } else if (c.start == end) {
      ASSERT_EQ(m().dbfGoBottom(wa_), 1);
      ASSERT_EQ(m().dbfSkipFilter(wa_, 1), 1);
      ASSERT_TRUE(eof(wa_));
    } else {
      ASSERT_EQ(m().dbfGo(wa_, static_cast<std::uint32_t>(c.start)), 1);
    }
    EXPECT_EQ(m().dbfSkipFilter(wa_, c.skip), 1);
    EXPECT_EQ(recno(wa_), c.record);
    EXPECT_EQ(bof(wa_), c.bof);
    EXPECT_EQ(eof(wa_), c.eof);
    EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(takeErrorCodes());
  }
}

TEST_F(FilterEdgesTest, DeletedSwitchHidesBothDeletionFlags) {
  task().context().deletedSwitch = 1;
  expectShown({1, 2, 4, 5, 7, 8, 9, 10});
}

TEST_F(FilterEdgesTest, LocateForwardBackwardAndOn) {
  std::int32_t found = -7;
  ASSERT_EQ(m().dbfGo(wa_, 1), 1);
  EXPECT_EQ(locate(kLocateForward | kLocateNewCondition, "NUM > 6", found), 1);
  EXPECT_EQ(found, 7);
  EXPECT_EQ(recno(wa_), 7);
  EXPECT_EQ(locate(kLocateForward | kLocateContinue, "", found), 1) << "continuing with the same condition";
  EXPECT_EQ(found, 8);
  // Backward tests the record it stands on first, then earlier ones.
  EXPECT_EQ(locate(kLocateNewCondition, "NUM < 5", found), 1);
  EXPECT_EQ(found, 4);
  EXPECT_EQ(locate(kLocateContinue, "", found), 1);
  EXPECT_EQ(found, 3);
  // Not found: the record stays, the result value too.
  found = -7;
  EXPECT_EQ(locate(kLocateForward | kLocateNewCondition, "NUM > 100", found), 1);
  EXPECT_EQ(found, -7);
  EXPECT_EQ(recno(wa_), 3);
  EXPECT_FALSE(eof(wa_));
  ASSERT_EQ(m().dbfGo(wa_, 10), 1);
  EXPECT_EQ(locate(kLocateForward | kLocateContinue | kLocateNewCondition, "NUM > 0", found), 1);
  EXPECT_EQ(found, -7) << "continuing from the last record finds nothing";
  EXPECT_EQ(recno(wa_), 10);
  EXPECT_FALSE(eof(wa_));
  // Locate moves over visible records only.
  ASSERT_EQ(setFilter(wa_, "NUM <> 8"), 1);
  ASSERT_EQ(m().dbfGo(wa_, 1), 1);
  EXPECT_EQ(locate(kLocateForward | kLocateNewCondition, "NUM >= 8", found), 1);
  EXPECT_EQ(found, 9);
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(takeErrorCodes());
  EXPECT_EQ(m().dbfClearLocate(wa_), 1);
  EXPECT_EQ(locate(kLocateForward, "", found), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kLocateUndefined});
}

// A text that does not compile reports the compiler's own code first (6800
// follows when the host hears more than one); one that is not logical
// reports 7800. The filter, condition or query set before stays in force.
TEST_F(FilterEdgesTest, MalformedTextsKeepWhatWasSet) {
  struct Bad {
    const char* text;
    std::uint16_t code;  // 0: whatever the compiler reports for it
  };
  const Bad bad[] = {{"NUM >", 0}, {"NUM = 'a'", 0}, {"NOSUCHFIELD > 1", 0}, {"NUM + 1", kExprMustBeLogical}};
  auto compilerCode = [&](const char* text) -> std::uint16_t {
    EXPECT_EQ(m().dbfCompile(wa_, text), 0) << text;
    std::vector<std::uint16_t> codes = takeErrorCodes();
    return codes.empty() ? 0 : codes.front();
  };
  auto expectReported = [&](const Bad& b) {
    std::vector<std::uint16_t> codes = takeErrorCodes();
    ASSERT_FALSE(codes.empty()) << b.text;
    if (b.code != 0) {
      EXPECT_EQ(codes, std::vector<std::uint16_t>{b.code}) << b.text;
      return;
    }
    std::uint16_t first = compilerCode(b.text);
    EXPECT_NE(first, 0) << b.text;
    EXPECT_EQ(codes.front(), first) << b.text;
    if (codes.size() > 1) EXPECT_EQ(codes.back(), kExprEvaluation) << b.text;
  };
  ASSERT_EQ(setFilter(wa_, "NUM > 8"), 1);
  std::int32_t found = 0;
  ASSERT_EQ(m().dbfGo(wa_, 9), 1);
  ASSERT_EQ(locate(kLocateForward | kLocateNewCondition, "NUM = 9", found), 1);
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    EXPECT_EQ(setFilter(wa_, b.text), 0);
    expectReported(b);
    EXPECT_EQ(filterText(wa_), "NUM > 8");
    EXPECT_EQ(visibleForward(wa_, kRecords), (std::vector<std::int32_t>{9, 10}));
    EXPECT_EQ(locate(kLocateForward | kLocateNewCondition, b.text, found), 0);
    expectReported(b);
    ASSERT_EQ(m().dbfGo(wa_, 9), 1);
    found = 0;
    EXPECT_EQ(locate(kLocateForward, "", found), 1) << "the condition set before";
    EXPECT_EQ(found, 9);
  }
  ASSERT_EQ(m().dbfClearFilter(wa_), 1);
  ASSERT_EQ(setQuery(wa_, "NUM > 7"), 1);
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    EXPECT_EQ(setQuery(wa_, b.text), 0);
    expectReported(b);
    EXPECT_EQ(testQuery(wa_, b.text), 0);
    expectReported(b);
    EXPECT_EQ(filterText(wa_), "NUM > 7");
    EXPECT_EQ(visibleForward(wa_, kRecords), (std::vector<std::int32_t>{8, 9, 10}));
  }
}

// SPACE and LEFT of a negative count fail without a report of their own:
// under a filter or query they must not hide a record unannounced.
TEST_F(FilterEdgesTest, ConditionsThatFailOnSomeRecordsAreReported) {
  // Records 1 to 4 fail (a negative count), 5 is false, 6 to 10 true.
  const std::string failing = "SPACE(IIF(NUM = 0, 1, NUM - 5)) = ' '";
  for (bool asQuery : {false, true}) {
    SCOPED_TRACE(asQuery ? "in a partial query" : "as the filter");
    if (asQuery) {
      ASSERT_EQ(m().dbfClearFilter(wa_), 1);
      ASSERT_EQ(setQuery(wa_, "NUM > 0 .AND. " + failing), 1);
      ASSERT_EQ(testQuery(wa_, "NUM > 0 .AND. " + failing), 1);
    } else {
      ASSERT_EQ(setFilter(wa_, failing), 1) << ::testing::PrintToString(takeErrorCodes());
    }
    ASSERT_EQ(m().dbfGo(wa_, 8), 1);
    EXPECT_EQ(m().dbfSkipFilter(wa_, -2), 1);
    EXPECT_EQ(recno(wa_), 6);
    EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(takeErrorCodes());
    // Each call that meets a failing record says so.
    EXPECT_EQ(m().dbfSkipFilter(wa_, -1), 0);
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kExprEvaluation});
    EXPECT_EQ(m().dbfGoTop(wa_), 0);
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kExprEvaluation});
    EXPECT_EQ(queryCount(wa_), -1);
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kExprEvaluation});
    std::int32_t found = 0;
    ASSERT_EQ(m().dbfGo(wa_, 6), 1);
    EXPECT_EQ(locate(kLocateNewCondition, "NUM < 3", found), 0);
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kExprEvaluation});
    EXPECT_EQ(m().dbfGo(wa_, 1), 1) << "going to a record tests nothing";
    EXPECT_TRUE(errorCodes().empty());
  }
}

TEST_F(FilterEdgesTest, HostQueryBitsWithoutAQuery) {
  EXPECT_EQ(m().dbfGetQueryBit(wa_, 4), 0) << "no query: no bit";
  EXPECT_TRUE(errorCodes().empty());
  for (std::int32_t record : {2, 5, 9, 6}) ASSERT_EQ(setQueryBit(wa_, record, true), 1);
  ASSERT_EQ(setQueryBit(wa_, 6, false), 1);
  expectShown({2, 5, 9});
  EXPECT_EQ(m().dbfGetQueryBit(wa_, 5), 1);
  EXPECT_EQ(m().dbfGetQueryBit(wa_, 6), 0);
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(takeErrorCodes());
  for (std::int32_t outside : {0, kRecords + 1}) {
    EXPECT_EQ(m().dbfGetQueryBit(wa_, outside), 0);
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kInvalidRecordNumber});
    EXPECT_EQ(setQueryBit(wa_, outside, true), 0);
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kInvalidRecordNumber});
  }
  EXPECT_EQ(m().dbfClearQuery(wa_), 1);
  EXPECT_EQ(m().dbfGetQueryBit(wa_, 5), 0);
  EXPECT_EQ(visibleForward(wa_, kRecords).size(), static_cast<std::size_t>(kRecords));
}

// The count's paths: the bits of an exact query; the record count when
// nothing hides a record; the keys of the order when the host or the order
// asks for that; and otherwise each record tested. Each leaves the area
// where it was.
TEST_F(FilterEdgesTest, QueryCountByEveryPath) {
  struct Case {
    const char* what;
    std::uint16_t* order;
    const char* filter;
    const char* query;
    bool deleted;
    bool asSeen;
    std::int32_t hostMode;
    std::int32_t count;
  };
  std::uint16_t none = 0;
  const Case cases[] = {
      {"plain: the record count", &none, nullptr, nullptr, false, true, 0, kRecords},
      {"plain with deleted hidden but not asked for", &none, nullptr, nullptr, true, false, 0, kRecords},
      {"deleted hidden: tested", &none, nullptr, nullptr, true, true, 0, 8},
      {"the bits of an exact query", &none, nullptr, "NUM > 4", false, true, 0, 6},
      {"an exact query with deleted hidden", &none, nullptr, "NUM > 4", true, true, 0, 5},
      {"an exact query in a FOR order", &forTag_, nullptr, "NUM < 6", false, true, 0, 2},
      {"a partial query", &numTag_, nullptr, "NUM > 4 .AND. MOD(NUM, 2) = 0", false, true, 0, 3},
      {"a filter", &none, "NUM < 8", nullptr, false, true, 0, 7},
      {"a filter in a FOR order", &forTag_, "NUM < 8", nullptr, false, true, 0, 4},
      {"the keys of a FOR order for host mode 3", &forTag_, nullptr, nullptr, false, true, 3, 7},
      {"the keys of a unique order", &uniqueTag_, nullptr, nullptr, false, true, 0, 4},
      {"a filter in a unique order", &uniqueTag_, "NUM > 1", nullptr, false, true, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    focus(*c.order);
    if (c.filter != nullptr) ASSERT_EQ(setFilter(wa_, c.filter), 1);
    if (c.query != nullptr) ASSERT_EQ(setQuery(wa_, c.query), 1);
    task().context().deletedSwitch = c.deleted ? 1 : 0;
    task().context().hostMode = static_cast<std::uint16_t>(c.hostMode);
    ASSERT_EQ(m().dbfGo(wa_, 5), 1);
    EXPECT_EQ(queryCount(wa_, c.asSeen), c.count);
    EXPECT_EQ(recno(wa_), 5) << "back where it was";
    EXPECT_FALSE(eof(wa_));
    EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(takeErrorCodes());
    task().context().deletedSwitch = 0;
    task().context().hostMode = 0;
    m().dbfClearFilter(wa_);
    m().dbfClearQuery(wa_);
  }
}

// Records appended while a query is set get their bits as they are
// written, past the bitmap's spare bytes too, where the bitmap grows.
TEST_F(FilterEdgesTest, AppendsPastTheSpareBytesKeepTheirBits) {
  for (const char* query : {"NUM > 4", ".NOT. (NUM < 5)", "NUM > 4 .AND. MOD(NUM, 3) = 0"}) {
    SCOPED_TRACE(query);
    ASSERT_EQ(setQuery(wa_, query), 1);
    for (int i = 0; i < 700; ++i) {
      ASSERT_EQ(m().dbfAppend(wa_, 0), 1);
      ASSERT_EQ(putText(wa_, 2, std::to_string(i % 9)), 1);
      ASSERT_EQ(m().dbfFlush(wa_), 1);
    }
    std::set<std::int32_t> selected = plainlySelected(wa_, query);
    std::vector<std::int32_t> want(selected.begin(), selected.end());
    EXPECT_EQ(visibleForward(wa_, 100000), want);
    EXPECT_EQ(queryCount(wa_), static_cast<std::int32_t>(want.size()));
    focus(numTag_);
    std::vector<std::int32_t> inOrder = visibleForward(wa_, 100000);
    EXPECT_EQ(std::set<std::int32_t>(inOrder.begin(), inOrder.end()), selected);
    focus(0);
    EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(takeErrorCodes());
    ASSERT_EQ(m().dbfClearQuery(wa_), 1);
  }
}

// A scope on the controlling order, a query and a filter hide records
// together: visible is what passes all three.
TEST_F(FilterEdgesTest, ScopeQueryAndFilterTogether) {
  focus(numTag_);
  char low[] = "3";
  DBSCOPE scope{low, "8"};
  ASSERT_EQ(m().dbfSetScope(wa_, &scope), 1) << ::testing::PrintToString(takeErrorCodes());
  ASSERT_EQ(setQuery(wa_, "NUM > 4"), 1);
  expectShownInOrder({5, 6, 7, 8});
  ASSERT_EQ(setFilter(wa_, "NUM # 7"), 1);
  expectShownInOrder({5, 6, 8});
  task().context().deletedSwitch = 1;
  expectShownInOrder({5, 8});
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(takeErrorCodes());
  EXPECT_EQ(m().dbfClearScope(wa_), 1);
}

}  // namespace
}  // namespace qf::test
