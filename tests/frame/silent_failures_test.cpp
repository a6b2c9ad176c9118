// The failures meant to be silent, walked from the table of exceptions in
// docs/abi.md: every method a "none" row names has cases here (or is still
// pending), and not one of them reports.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "expr/expression_fixture.h"
#include "frame/method_table.h"
#include "support/order_calls.h"

namespace qf::test {
namespace {

// Collects the methods still marked pending by including the method list with macros that turn
// each pending entry into an insert statement and each built one into nothing. The names are
// stringized as the list spells them, so they can be compared with those in the document.
std::set<std::string> pendingMethods() {
  std::set<std::string> names;
#define QF_BUILT(slot, name, steps, params)
#define QF_PENDING(slot, name, steps, params) names.insert(#name);
// The hidden variants are replaced by the plain macro names, which then take the arguments that
// follow. A hidden pending method is therefore collected too.
#define QF_HIDDEN_BUILT QF_BUILT
#define QF_HIDDEN_PENDING QF_PENDING
#include "frame/methods.inc"
#undef QF_BUILT
#undef QF_PENDING
#undef QF_HIDDEN_BUILT
#undef QF_HIDDEN_PENDING
  return names;
}

// Strips spaces alone, not tabs. An empty or all-blank text gives "", and " a b " gives start 1
// and end 3, so substr(1, 3) returns "a b".
std::string trimmed(const std::string& text) {
  std::size_t start = text.find_first_not_of(' ');
  std::size_t end = text.find_last_not_of(' ');
  return start == std::string::npos ? "" : text.substr(start, end - start + 1);
}

// The method names in backticks of the table rows whose reports begin with
// "none", row by row.
std::vector<std::vector<std::string>> silentRowsOfTheAbiTable() {
  // The path is built from the source directory set at compile time, so the source tree must be
  // present when the test runs. A file that can't be read records a failure here and yields no
  // rows.
  std::ifstream file(std::string(QORFOX_SOURCE_DIR) + "/docs/abi.md");
  EXPECT_TRUE(file.good()) << "docs/abi.md";
  std::vector<std::vector<std::string>> rows;
  std::string line;
  bool inTable = false;
  while (std::getline(file, line)) {
    // rfind with position 0 can match at the start of the line and nowhere else, so it serves as a
    // "starts with" test here and below.
    if (line.rfind("The exceptions to ", 0) == 0) inTable = true;
    if (!inTable) continue;
    // Lines that do not start with a bar and a space, such as a "|---|" separator, are skipped. An
    // empty line ends the table once a silent row has been gathered, so the gap between the
    // introduction and the table does not stop the search.
    if (line.rfind("| ", 0) != 0) {
      if (!rows.empty() && line.empty()) break;
      continue;
    }
    std::vector<std::string> cells;
    // Dropping the leading bar makes cells[0] the first column: "| `dbfGo` | x | none |" splits
    // into "`dbfGo`", "x" and "none". Nothing follows the closing bar, so it adds no cell.
    std::stringstream split(line.substr(1));
    for (std::string cell; std::getline(split, cell, '|');) cells.push_back(trimmed(cell));
    if (cells.size() < 3 || cells[2].rfind("none", 0) != 0) continue;
    std::vector<std::string> names;
    // Backticks are taken in pairs: in "`dbfGo`" the opening one is at 0 and the closing one at 6,
    // so substr(1, 5) is the name. Moving to the closing one makes the next search find a new
    // opening; an unpaired backtick ends the cell.
    for (std::size_t at = cells[0].find('`'); at != std::string::npos; at = cells[0].find('`', at + 1)) {
      std::size_t close = cells[0].find('`', at + 1);
      if (close == std::string::npos) break;
      std::string name = cells[0].substr(at + 1, close - at - 1);
      if (name.rfind("dbf", 0) == 0) names.push_back(name);
      at = close;
    }
    // The row is kept even when it names no dbf method, so it still counts towards the minimum
    // number of rows checked at the end of the test.
    rows.push_back(names);
  }
  return rows;
}

// The host's allocator refuses the `nth` block of one size asked for while
// this lives (and only that one).
class RefusedAllocation {
 public:
  // Puts its own function into the host's service table and restores the saved one on destruction.
  // Only one object may live at a time: a second would save the replacement as the original, and
  // allocate would then call itself without end.
  explicit RefusedAllocation(std::uint32_t size, int nth = 1) : saved_(engine().services().allocate) {
    refused_ = size;
    countdown_ = nth;
    original_ = saved_;
    engine().services().allocate = &RefusedAllocation::allocate;
  }
  ~RefusedAllocation() { engine().services().allocate = saved_; }

 private:
  using Allocate = void*(QF_CALL*)(std::uint32_t);
  static void* QF_CALL allocate(std::uint32_t bytes) {
    // The countdown falls only for requests of the refused size, because && stops at the first
    // mismatch. With nth 2 the first match leaves 1 and is served, the second reaches 0 and gets
    // null, and later ones go below zero and are served.
    return bytes == refused_ && --countdown_ == 0 ? nullptr : original_(bytes);
  }
  // The service table holds a plain function pointer, which carries no object, so what the
  // replacement needs is kept in statics.
  static inline std::uint32_t refused_ = 0;
  static inline int countdown_ = 0;
  static inline Allocate original_ = nullptr;
  Allocate saved_;
};

class SilentFailuresTest : public ExpressionTest {
 protected:
  // dbfEvalBlock's own result for `expression` on the first STAFF record;
  // a failed evaluation must leave the failed type in the result value.
  std::uint16_t evalBlock(const char* expression) {
    EXPECT_EQ(m().dbfCompile(staff_, expression), 1) << expression;
    VALUE block{};
    // The compiled block is taken out of the area's result value before the evaluation, which puts
    // its own result there. Without this copy the block could no longer be released.
    block.payload.pointer = staff_->resultValue->payload.pointer;
    std::uint16_t result = m().dbfEvalBlock(staff_, &block);
    if (result == 0) {
      // The unary plus hands over a promoted copy, not a reference to the member.
      EXPECT_EQ(+staff_->resultValue->type, 5) << expression;
    }
    // The test owns the block and releases it whether or not the evaluation succeeded.
    host::releaseBlock(block.payload.pointer);
    return result;
  }
};

TEST_F(SilentFailuresTest, EveryFailureTheAbiTableCallsSilentMakesNoReport) {
  ASSERT_NE(staff_, nullptr);
  // A zeroed area that was not opened through the task, for the case that must be turned down for
  // that reason.
  WORKAREA stranger{};
  DbfBuilder().field("NAME", 'C', 10).record({"Ann"}).write(path("SHARED.DBF"));
  WORKAREA* holder = openTable("SHARED.DBF", "HOLDER", true);
  WORKAREA* other = openTable("SHARED.DBF", "OTHER", true);
  ASSERT_TRUE(holder != nullptr && other != nullptr);
  task().select(staff_->areaNumber);  // where the host looks names up
  DBOPENINFO info{};
  std::int32_t flag = 0;

  struct Case {
    const char* method;
    const char* what;
    // Building the array runs nothing; the loop below makes the calls in order. The lambdas
    // capture the locals by reference, so these must outlive the loop.
    std::function<std::uint16_t()> call;
    // Silent does not always mean 0: the divisions by zero and the query that falls back to a
    // filter are expected to return 1.
    std::uint16_t result;
  };
  const Case cases[] = {
      {"dbfFound", "null area", [&] { return m().dbfFound(nullptr, &flag); }, 0},
      {"dbfNew", "null area", [&] { return m().dbfNew(nullptr, &info); }, 0},
      {"dbfSetFieldExtent", "null area", [&] { return m().dbfSetFieldExtent(nullptr, 1); }, 0},
      {"dbfGo", "area outside the task", [&] { return m().dbfGo(&stranger, 1); }, 0},
      {"dbfGo", "record 0", [&] { return m().dbfGo(staff_, 0); }, 0},
      {"dbfGo", "record beyond the count", [&] { return m().dbfGo(staff_, 99); }, 0},
      {"dbfLock", "unknown lock method", [&] {
        DBLOCKINFO lock{1, 9, 0, nullptr, 0};
        return m().dbfLock(staff_, &lock);
      }, 0},
      {"dbfLock", "record another holder keeps", [&] {
        DBLOCKINFO mine{1, 2, 0, nullptr, 0};
        // No case expects 99, so a failed preparation shows up as a wrong result and can't pass
        // for the silent failure under test. 98 is used likewise for a wrong state after the call.
        if (m().dbfLock(holder, &mine) != 1) return std::uint16_t{99};
        DBLOCKINFO theirs{1, 2, 0, nullptr, 0};
        std::uint16_t result = m().dbfLock(other, &theirs);
        // The lock is given back before returning, so later cases do not find the record held.
        m().dbfUnlock(holder, 0);
        return result;
      }, 0},
      {"dbfEvalBlock", "LEFT of a negative count", [&] { return evalBlock("LEFT('abc', -1)"); }, 0},
      {"dbfEvalBlock", "SUBSTR of a negative count", [&] { return evalBlock("SUBSTR('abc', 1, -1)"); }, 0},
      {"dbfEvalBlock", "SPACE of a negative count", [&] { return evalBlock("SPACE(-1)"); }, 0},
      {"dbfEvalBlock", "STR of a negative length", [&] { return evalBlock("STR(1, -1)"); }, 0},
      {"dbfEvalBlock", "STRZERO of a negative length", [&] { return evalBlock("STRZERO(1, -1, 0)"); }, 0},
      {"dbfEvalBlock", "QX_VFGET of a negative count", [&] { return evalBlock("QX_VFGET(name, -1)"); }, 0},
      {"dbfEvalBlock", "a negative count deep inside", [&] {
        // The count is worked out from a field, so the failure arises during evaluation, inside
        // two enclosing operations, and must pass out through both. It relies on qty being below 4
        // in the first STAFF record.
        return evalBlock("UPPER(name) + TRIM(LEFT(name, qty - 4))");
      }, 0},
      {"dbfEvalBlock", "/ by zero", [&] { return evalBlock("price / 0"); }, 1},
      {"dbfEvalBlock", "% by minus zero", [&] { return evalBlock("price % -0"); }, 1},
      {"dbfEvalBlock", "MOD by zero", [&] { return evalBlock("MOD(price, 0)"); }, 1},
      {"dbfSetScope", "no controlling order", [&] {
        char low[] = "Ann";
        DBSCOPE scope{low, nullptr};
        return m().dbfSetScope(staff_, &scope);
      }, 0},
      {"dbfSetFilter", "no memory for the text's copy", [&] {
        // 37 characters: the area's copy of the text is the one block of 38
        // bytes the call asks for.
        const char* text = "name = 'Ann' .or. name = 'Bob'";
        // The condition has 30 characters, so 7 spaces bring it to 37, and its terminator makes
        // 38. The size passed to RefusedAllocation must follow any change here.
        std::string condition = std::string(text) + std::string(37 - std::strlen(text), ' ');
        VALUE compiled{};
        VALUE textValue{};
        textValue.type = kValueText;
        textValue.payload.pointer = condition.data();
        DBFILTERINFO info{&compiled, &textValue};
        RefusedAllocation refuse(38);
        return m().dbfSetFilter(staff_, &info);
      }, 0},
      {"dbfSetQuery", "no memory for the bitmap", [&] {
        OrderCalls orders(m());
        if (orders.create(staff_, {.key = "name", .tag = "NAME"}) != 1) return std::uint16_t{99};
        std::int32_t records = 0;
        m().dbfRecCount(staff_, &records);
        std::uint16_t result = 0;
        {
          // The size must equal the request exactly, as the allocator compares for equality: 16
          // records would give 2 + 64 = 66. The inner braces restore the allocator before the
          // filter is read and the order cleared.
          RefusedAllocation refuse(static_cast<std::uint32_t>(records / 8 + 64));
          result = m().dbfSetQuery(staff_, "name = 'A'");
        }
        // Without a bitmap the query became the area's filter.
        char text[64] = {};
        m().dbfFilterText(staff_, text);
        // Filter and order are removed here because the next cases depend on it: they expect that
        // no order answers a query and that there is no custom order.
        m().dbfClearFilter(staff_);
        orders.clear(staff_);
        return std::string(text) == "name = 'A'" ? result : std::uint16_t{98};
      }, 1},
      {"dbfTestQuery", "no order answers", [&] { return m().dbfTestQuery(staff_, "price > 1"); }, 0},
      {"dbfKeyAddDelete", "no custom order", [&] { return m().dbfKeyAddDelete(staff_, nullptr, 1); }, 0},
      {"dbfGetValue", "field beyond the last", [&] {
        // Standing on a real record leaves the field number as the reason for the failure.
        m().dbfGo(staff_, 1);
        char text[16] = {};
        VALUE value{};
        value.type = kValueText;
        value.payload.pointer = text;
        return m().dbfGetValue(staff_, 999, &value);
      }, 0},
      {"dbfRelEval", "no relation", [&] { return m().dbfRelEval(staff_, nullptr); }, 0},
      {"dbfSetRel", "no memory for the copy", [&] {
        DbfBuilder().field("NAME", 'C', 10).record({"Smith"}).write(path("KIDS.DBF"));
        WORKAREA* child = openTable("KIDS.DBF");
        if (child == nullptr) return std::uint16_t{99};
        VALUE compiled{};
        VALUE relationText{};
        char expression[] = "NAME";
        relationText.type = kValueText;
        relationText.payload.pointer = expression;
        Relation relation{&compiled, &relationText, staff_, child, nullptr};
        // The refusal goes by the size of a Relation and is lifted right after the call. No
        // destructor does that here, so no return may come between the two.
        host::Engine::refuseBlocks([](std::uint32_t size) { return size == sizeof(Relation); });
        std::uint16_t result = m().dbfSetRel(staff_, &relation);
        host::Engine::refuseBlocks(nullptr);
        // Beyond the result, nothing may be half done: the caller's compiled value is still empty
        // and the parent area has no relation attached.
        bool untouched = compiled.payload.pointer == nullptr && staff_->parentRelations == nullptr;
        return untouched ? result : std::uint16_t{98};
      }, 0},
      {"dbfPutValue", "field 0", [&] {
        char text[] = "x";
        VALUE value{};
        value.type = kValueText;
        value.payload.pointer = text;
        return m().dbfPutValue(staff_, 0, &value);
      }, 0},
  };

  std::set<std::string> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + ": " + c.what);
    // Drops whatever codes are still waiting, so those taken after the call belong to this case.
    task().clearErrors();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{});
    // The method counts as covered even if its expectations failed, so one broken case does not
    // also complain about the document.
    covered.insert(c.method);
  }

  // A silent failure leaves nothing behind: the next call reports as usual.
  EXPECT_EQ(evalBlock("CTOD('13/45/99')"), 0);
  // Exactly one code is expected, which also shows that no report from the silent cases arrives
  // late.
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kExprDateParameter});

  const std::set<std::string> pending = pendingMethods();
  const auto rows = silentRowsOfTheAbiTable();
  // Without this minimum, a reworded introduction or a moved table would yield no rows, and the
  // loop below would pass without checking anything.
  EXPECT_GE(rows.size(), 8u) << "the table of exceptions was not found in docs/abi.md";
  for (const auto& names : rows) {
    for (const std::string& name : names) {
      // A pending method needs no case yet. Once its entry in the method list changes to built,
      // this check fails until a case for it is added above.
      EXPECT_TRUE(covered.count(name) != 0 || pending.count(name) != 0)
          << name << " fails silently by docs/abi.md: give it a case here";
    }
  }
}

}  // namespace
}  // namespace qf::test
