// Every built method either succeeds without a report or fails after exactly
// one, nested calls included; the documented exceptions answer as listed in
// docs/abi.md.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "file/file_object.h"
#include "frame/method_table.h"
#include "platform/platform.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/memo_builder.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// Calls a method on `wa` with value-initialised further arguments. Only for
// calls the prologue refuses: the body would meet null out-parameters.
template <class First, class... Rest>
std::uint16_t callRefused(std::uint16_t(QF_CALL* method)(First, Rest...), WORKAREA* wa) {
  return method(static_cast<First>(wa), Rest{}...);
}

struct BuiltMethod {
  const char* name;
  std::string steps;
  std::function<std::uint16_t(WORKAREA*)> callRefused;
};

// The built rows of the method list, so a method built later is walked too.
std::vector<BuiltMethod> builtMethods(const DriverMethodTable* m) {
  std::vector<BuiltMethod> list;
#define QF_BUILT(slot, name, steps, params) \
  list.push_back({#name, steps, [m](WORKAREA* wa) { return callRefused(m->name, wa); }});
#define QF_PENDING(slot, name, steps, params)
#define QF_HIDDEN_BUILT QF_BUILT
#define QF_HIDDEN_PENDING QF_PENDING
#include "frame/methods.inc"
#undef QF_BUILT
#undef QF_PENDING
#undef QF_HIDDEN_BUILT
#undef QF_HIDDEN_PENDING
  return list;
}

bool hasStep(const BuiltMethod& method, char step) { return method.steps.find(step) != std::string::npos; }

class ErrorContractTest : public DriverTest {
 protected:
  // Two records: "Ann" and "Bob".
  WORKAREA* openPeople(bool readOnly = false, bool shared = false) {
    std::string name = "P" + std::to_string(tables_++) + ".DBF";
    DbfBuilder().field("NAME", 'C', 10).field("AMOUNT", 'N', 8, 2).record({"Ann", "1.50"}).record({"Bob", "2"}).write(
        path(name));
    WORKAREA* wa = openTable(name, nullptr, shared, readOnly);
    EXPECT_NE(wa, nullptr) << ::testing::PrintToString(takeErrorCodes());
    return wa;
  }

  // Runs one call and checks the contract on what it answered and reported:
  // a failure with exactly one report, a success with none. A documented
  // exception is checked only against its own expectation.
  void check(const std::string& what, const std::function<std::uint16_t()>& call, std::uint16_t expectedResult,
             const std::vector<std::uint16_t>& expectedCodes, bool exception = false, bool zeroIsSuccess = false) {
    task().clearErrors();
    std::uint16_t result = call();
    std::vector<std::uint16_t> codes = takeErrorCodes();
    EXPECT_EQ(result, expectedResult) << what;
    EXPECT_EQ(codes, expectedCodes) << what;
    if (exception) return;
    bool failed = zeroIsSuccess ? result != 0 : result == 0;
    if (failed) {
      EXPECT_EQ(codes.size(), 1u) << what << ": a failure comes with exactly one report";
    } else {
      EXPECT_TRUE(codes.empty()) << what << ": a success comes without a report";
    }
  }

  int tables_ = 0;
};

// The failures every method meets in its prologue: an area whose table is
// closed, one outside the task (refused silently), a read-only table for W,
// a record that cannot be read for L, a pending record that cannot be
// written for F.
TEST_F(ErrorContractTest, EveryBuiltMethodFailsInItsPrologueWithOneReport) {
  WORKAREA* closed = openPeople();
  ASSERT_NE(closed, nullptr);
  ASSERT_TRUE(closeTable(closed));
  WORKAREA stranger{};
  WORKAREA* readOnly = openPeople(true);
  WORKAREA* unreadable = openPeople();
  WORKAREA* unwritable = openPeople();
  ASSERT_TRUE(readOnly != nullptr && unreadable != nullptr && unwritable != nullptr);

  int walked = 0;
  for (const BuiltMethod& method : builtMethods(&m())) {
    SCOPED_TRACE(method.name);
    ++walked;
    if (hasStep(method, 'V')) {
      check("closed table", [&] { return method.callRefused(closed); }, 0, {kInvalidWorkArea});
      check("area outside the task", [&] { return method.callRefused(&stranger); }, 0, {}, true);
    }
    if (hasStep(method, 'W')) {
      check("read-only table", [&] { return method.callRefused(readOnly); }, 0, {kReadOnly});
    }
    if (hasStep(method, 'L')) {
      check("record beyond the file", [&] {
        DbfArea& area = *unreadable->dbfArea;
        area.recordLoaded = 0;
        area.eofFlag = 0;
        area.recordNumber = 999;
        return method.callRefused(unreadable);
      }, 0, {kFileRead});
    }
    if (hasStep(method, 'F')) {
      check("pending record without a number", [&] {
        DbfArea& area = *unwritable->dbfArea;
        area.recordLoaded = 1;
        area.eofFlag = 0;
        area.recordNumber = 0;
        area.recordHot = 1;
        return method.callRefused(unwritable);
      }, 0, {kWriteInvalidRecord});
    }
  }
  EXPECT_GT(walked, 0);
}

// The failures of the methods' own work, and their successes beside them,
// with the documented exceptions. A built method without the area check has
// no prologue failure to walk, so it must have a case here.
TEST_F(ErrorContractTest, EveryBuiltMethodFailsInItsWorkWithOneReport) {
  WORKAREA* wa = openPeople();
  ASSERT_NE(wa, nullptr);
  WORKAREA* shared = openPeople(false, true);
  ASSERT_NE(shared, nullptr);
  WORKAREA* fresh = newArea();
  WORKAREA* defined = newArea();
  std::string newTable = path("NEW.DBF");
  std::int32_t flag = 0;
  std::uint16_t word = 0;
  char text[64] = {};
  VALUE value{};

  struct Case {
    const char* method;
    const char* what;
    std::function<std::uint16_t()> call;
    std::uint16_t result;
    std::vector<std::uint16_t> codes;
    bool exception = false;
  };
  auto getValue = [&](std::uint16_t field, std::uint16_t type) {
    value = VALUE{};
    value.type = type;
    value.payload.pointer = text;
    return m().dbfGetValue(wa, field, &value);
  };
  auto putValue = [&](std::uint16_t field) {
    value = VALUE{};
    value.type = kValueInt32;
    value.payload.integer = 7;
    return m().dbfPutValue(wa, field, &value);
  };
  auto pendingWithoutNumber = [&] {
    wa->dbfArea->recordLoaded = 1;
    wa->dbfArea->eofFlag = 0;
    wa->dbfArea->recordNumber = 0;
    wa->dbfArea->recordHot = 1;
  };
  DBFIELDINFO field{"CODE", 0, 'C', 4, 0};
  const Case cases[] = {
      {"dbfBof", "answer", [&] { return m().dbfBof(wa, &flag); }, 1, {}},
      {"dbfEof", "answer", [&] { return m().dbfEof(wa, &flag); }, 1, {}},
      {"dbfFound", "area without a table record", [&] { return m().dbfFound(fresh, &flag); }, 0, {kInvalidWorkArea}},
      {"dbfFound", "answer", [&] { return m().dbfFound(wa, &flag); }, 1, {}},
      {"dbfGo", "record outside the table", [&] { return m().dbfGo(wa, 99); }, 0, {}, true},
      {"dbfGo", "a record", [&] { return m().dbfGo(wa, 2); }, 1, {}},
      {"dbfGoTop", "top", [&] { return m().dbfGoTop(wa); }, 1, {}},
      {"dbfGoBottom", "bottom", [&] { return m().dbfGoBottom(wa); }, 1, {}},
      {"dbfSkip", "skip", [&] { return m().dbfSkip(wa, 1); }, 1, {}},
      {"dbfAddField", "table already open", [&] { return m().dbfAddField(wa, &field); }, 2, {kFieldAddToExisting}},
      {"dbfAddField", "null area", [&] { return m().dbfAddField(nullptr, &field); }, 1, {kFieldAddToExisting}},
      {"dbfAddField", "extent exceeded", [&] {
        DBOPENINFO info{defined->areaNumber, newTable.c_str(), nullptr, 0, 0};
        m().dbfNew(defined, &info);
        m().dbfSetFieldExtent(defined, 0);
        return m().dbfAddField(defined, &field);
      }, 1, {kFieldExtentExceeded}},
      {"dbfAddField", "a field", [&] {
        m().dbfSetFieldExtent(defined, 1);
        return m().dbfAddField(defined, &field);
      }, 0, {}},
      {"dbfFieldName", "field 0", [&] { return m().dbfFieldName(wa, 0, text); }, 0, {kFieldNotFound}},
      {"dbfFieldName", "field 3", [&] { return m().dbfFieldName(wa, 3, text); }, 0, {kFieldNotFound}},
      {"dbfFieldCount", "count", [&] { return m().dbfFieldCount(wa, &word); }, 1, {}},
      {"dbfFlush", "no table record", [&] { return m().dbfFlush(fresh); }, 1, {}},
      {"dbfFlush", "pending record without a number", [&] { pendingWithoutNumber(); return m().dbfFlush(wa); }, 0,
       {kWriteInvalidRecord}},
      // Without a report (docs/abi.md).
      {"dbfGetValue", "field beyond the last", [&] { m().dbfGo(wa, 1); return getValue(3, kValueText); }, 0, {}, true},
      {"dbfGetValue", "whole record without a buffer",
       [&] { value = VALUE{}; return m().dbfGetValue(wa, 0, &value); }, 0, {kInvalidAddress}},
      {"dbfGetValue", "memo text of a character field", [&] { return getValue(1, kValueMemoText); }, 1,
       {kMemoFieldRequired}, true},
      {"dbfGetValue", "text", [&] { return getValue(1, kValueText); }, 1, {}},
      {"dbfPutValue", "field beyond the last", [&] { return putValue(3); }, 0, {}, true},
      {"dbfPutValue", "invalid day number", [&] {
        value = VALUE{};
        value.type = kValueDayNumber;
        value.payload.integer = -5;
        return m().dbfPutValue(wa, 2, &value);
      }, 0, {kInvalidDate}},
      {"dbfPutValue", "a number", [&] { return putValue(2); }, 1, {}},
      {"dbfGoCold", "no table record", [&] { return m().dbfGoCold(fresh); }, 0, {kInvalidWorkArea}},
      {"dbfGoCold", "discard", [&] { return m().dbfGoCold(wa); }, 1, {}},
      {"dbfGoHot", "no table record", [&] { return m().dbfGoHot(fresh); }, 0, {kInvalidWorkArea}},
      {"dbfGoHot", "mark", [&] { return m().dbfGoHot(wa); }, 1, {}},
      {"dbfPutRec", "phantom record", [&] {
        m().dbfGo(wa, 0);
        std::string bytes(wa->dbfArea->recordLength, ' ');
        return m().dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(bytes.data()));
      }, 0, {kInvalidRecordNumber}},
      {"dbfAppend", "pending record without a number", [&] { pendingWithoutNumber(); return m().dbfAppend(wa, 0); },
       0, {kWriteInvalidRecord}},
      {"dbfAppend", "append", [&] { return m().dbfAppend(wa, 0); }, 1, {}},
      {"dbfDelete", "delete", [&] { return m().dbfDelete(wa); }, 1, {}},
      {"dbfDeleted", "answer", [&] { return m().dbfDeleted(wa, &word); }, 1, {}},
      {"dbfRecall", "recall", [&] { return m().dbfRecall(wa); }, 1, {}},
      {"dbfRecCount", "count", [&] { std::int32_t n = 0; return m().dbfRecCount(wa, &n); }, 1, {}},
      {"dbfRecno", "number", [&] { value = VALUE{}; return m().dbfRecno(wa, &value); }, 1, {}},
      {"dbfSetFieldExtent", "area without dbfNew", [&] { return m().dbfSetFieldExtent(fresh, 2); }, 0,
       {kInvalidWorkArea}},
      {"dbfSetFieldExtent", "table already open", [&] { return m().dbfSetFieldExtent(wa, 2); }, 0,
       {kFieldAddToExisting}},
      {"dbfAlias", "alias", [&] { return m().dbfAlias(wa, text); }, 1, {}},
      {"dbfInfo", "unknown code", [&] { value = VALUE{}; return m().dbfInfo(wa, 0, &value); }, 1, {}},
      {"dbfCreate", "area without dbfNew", [&] { return m().dbfCreate(fresh); }, 0, {kCreationError}},
      {"dbfCreate", "table already open", [&] { return m().dbfCreate(wa); }, 0, {kCreationError}},
      {"dbfNew", "no file name", [&] {
        DBOPENINFO info{fresh->areaNumber, nullptr, nullptr, 0, 0};
        return m().dbfNew(fresh, &info);
      }, 0, {kFileCreate}},
      {"dbfOpen", "missing file", [&] {
        std::string missing = path("MISSING.DBF");
        DBOPENINFO info{fresh->areaNumber, missing.c_str(), nullptr, 0, 0};
        return m().dbfOpen(fresh, &info);
      }, 0, {kFileOpen}},
      {"dbfRelease", "area with an open table stays", [&] { return m().dbfRelease(wa); }, 1, {}},
      {"dbfSysName", "name", [&] { return m().dbfSysName(wa, text); }, 1, {}},
      {"dbfForceRel", "nothing pending", [&] { return m().dbfForceRel(wa); }, 1, {}},
      {"dbfChildSync", "a relation stored", [&] { return m().dbfChildSync(fresh, nullptr); }, 1, {}},
      {"dbfChildStart", "counted", [&] { return m().dbfChildStart(fresh, nullptr); }, 1, {}},
      {"dbfChildEnd", "counted down", [&] { return m().dbfChildEnd(fresh, nullptr); }, 1, {}},
      {"dbfChildEnd", "at 0 stays 0", [&] { return m().dbfChildEnd(fresh, nullptr); }, 1, {}},
      {"dbfSyncChildren", "no children", [&] { return m().dbfSyncChildren(wa); }, 1, {}},
      {"dbfRelEval", "no relation", [&] { return m().dbfRelEval(wa, nullptr); }, 0, {}, true},
      {"dbfSetRel", "no child", [&] {
        VALUE compiled{};
        VALUE relationText{};
        char expression[] = "NAME";
        relationText.payload.pointer = expression;
        Relation relation{&compiled, &relationText, wa, nullptr, nullptr};
        return m().dbfSetRel(wa, &relation);
      }, 0, {kExprEvaluation}},
      {"dbfClearRel", "no relations", [&] { return m().dbfClearRel(wa); }, 1, {}},
      {"dbfUnsupported", "always", [&] { return m().dbfUnsupported(wa); }, 0, {kUnsupported}},
      {"dbfCompile", "unknown name", [&] {
        task().select(wa->areaNumber);  // where the host looks names up
        return m().dbfCompile(wa, "NOSUCHNAME");
      }, 0, {kExprParameter}},
      {"dbfCompile", "a field", [&] {
        std::uint16_t result = m().dbfCompile(wa, "AMOUNT + 1");
        host::releaseBlock(wa->resultValue->payload.pointer);
        return result;
      }, 1, {}},
      {"dbfEvalBlock", "null block", [&] { value = VALUE{}; return m().dbfEvalBlock(wa, &value); }, 0,
       {kInvalidAddress}},
      {"dbfLock", "unknown method", [&] {
        DBLOCKINFO info{1, 9, 0, nullptr, 0};
        return m().dbfLock(wa, &info);
      }, 0, {}, true},
      {"dbfLock", "record list into no array", [&] {
        DBLOCKINFO lock{1, 2, 0, nullptr, 0};
        m().dbfLock(shared, &lock);
        DBLOCKINFO list{0, 4, 0, nullptr, 0};
        return m().dbfLock(shared, &list);
      }, 0, {kInvalidAddress}},
      {"dbfLock", "a record", [&] {
        DBLOCKINFO lock{2, 2, 0, nullptr, 0};
        return m().dbfLock(shared, &lock);
      }, 1, {}},
      {"dbfSetScope", "no controlling order", [&] {
        char low[] = "Ann";
        DBSCOPE scope{low, nullptr};
        return m().dbfSetScope(wa, &scope);
      }, 0, {}, true},
      {"dbfSetScope", "no bounds record", [&] { return m().dbfSetScope(wa, nullptr); }, 0, {kInvalidAddress}},
      {"dbfClearScope", "no table record", [&] { return m().dbfClearScope(fresh); }, 0, {kInvalidWorkArea}},
      {"dbfClearScope", "no scope", [&] { return m().dbfClearScope(wa); }, 1, {}},
      {"dbfClearFilter", "no filter", [&] { return m().dbfClearFilter(wa); }, 1, {}},
      {"dbfClearLocate", "no condition", [&] { return m().dbfClearLocate(wa); }, 1, {}},
      {"dbfFilterText", "no filter", [&] { return m().dbfFilterText(wa, text); }, 1, {}},
      {"dbfClearQuery", "no query", [&] { return m().dbfClearQuery(wa); }, 1, {}},
      {"dbfSetQueryBit", "record beyond the count", [&] {
        value = VALUE{};
        value.payload.integer = 9999;
        return m().dbfSetQueryBit(wa, 1, &value);
      }, 0, {kInvalidRecordNumber}},
      {"dbfGetQueryBit", "record 0", [&] { return m().dbfGetQueryBit(wa, 0); }, 0, {kInvalidRecordNumber}},
      {"dbfSetLocate", "no condition", [&] {
        VALUE options{};
        std::uint16_t forward = kLocateForward;
        std::memcpy(options.payload.bytes, &forward, sizeof forward);
        DBSCOPEINFO info{};
        info.options = &options;
        return m().dbfSetLocate(wa, &info);
      }, 0, {kLocateUndefined}},
      {"dbfSetFilter", "not logical", [&] {
        VALUE compiled{};
        VALUE condition{};
        condition.payload.pointer = const_cast<char*>("AMOUNT + 1");
        DBFILTERINFO info{&compiled, &condition};
        return m().dbfSetFilter(wa, &info);
      }, 0, {kExprMustBeLogical}},
      {"dbfUnlock", "everything", [&] { return m().dbfUnlock(wa, 0); }, 1, {}},
      // Slot 75 answers 0 without a report when there is nothing to change.
      {"dbfKeyAddDelete", "area without a custom order", [&] { return m().dbfKeyAddDelete(wa, nullptr, 1); }, 0, {},
       true},
      {"dbfTrans", "source without a table record", [&] {
        DBTRANSINFO info{};
        info.destination = wa;
        return m().dbfTrans(fresh, &info);
      }, 0, {kInvalidWorkArea}},
      {"dbfTrans", "text file that is not there", [&] {
        std::string missing = path("MISSING.TXT");
        DBTRANSINFO info{};
        info.textFile = missing.c_str();
        info.textKind = kTextDelimited;
        return m().dbfTrans(wa, &info);
      }, 0, {kFileOpen}},
      {"dbfTransRec", "destination without a table record", [&] {
        DBTRANSINFO info{};
        info.destination = fresh;
        return m().dbfTransRec(wa, &info);
      }, 0, {kInvalidWorkArea}},
      {"dbfClose", "close", [&] { return m().dbfClose(wa); }, 1, {}},
  };

  std::vector<std::string> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + ": " + c.what);
    check(c.what, c.call, c.result, c.codes, c.exception, std::strcmp(c.method, "dbfAddField") == 0);
    covered.push_back(c.method);
  }
  for (const BuiltMethod& method : builtMethods(&m())) {
    if (hasStep(method, 'V')) continue;
    EXPECT_NE(std::find(covered.begin(), covered.end(), method.name), covered.end())
        << method.name << " has no area check: give it a case here";
  }
}

// A field number outside the table fails get and put without a report (the
// result 0 says so) and changes nothing.
TEST_F(ErrorContractTest, ABadFieldNumberFailsGetAndPutWithoutAReportAndChangesNothing) {
  WORKAREA* wa = openPeople();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  const std::string before = recordBytes(wa);
  struct Case {
    bool put;
    std::uint16_t field;
  };
  for (const Case& c : {Case{false, 3}, Case{false, 65535}, Case{true, 0}, Case{true, 3}, Case{true, 65535}}) {
    SCOPED_TRACE(std::string(c.put ? "put " : "get ") + std::to_string(c.field));
    char text[32] = "untouched";
    VALUE value{};
    value.type = kValueText;
    value.payload.pointer = text;
    std::uint16_t result = c.put ? m().dbfPutValue(wa, c.field, &value) : m().dbfGetValue(wa, c.field, &value);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(takeErrorCodes().empty());
    EXPECT_STREQ(text, "untouched");
  }
  EXPECT_EQ(recordBytes(wa), before);
  EXPECT_EQ(+wa->dbfArea->recordHot, 0);
}

// The reader of long variable fields failed silently after reporting that
// the rest of a value could not be read from the memo file.
TEST_F(ErrorContractTest, AVariableFieldWhoseRestIsUnreadableFailsWithOneReport) {
  // A 16-byte field: 10 bytes of a 40-byte text, then block 100 for the rest,
  // far beyond the end of the memo file.
  std::string stored = std::string("0123456789") + std::string("\x64\x00\x00\x00", 4) + std::string("\x28\x00", 2);
  DbfBuilder().version(0xF5).field("INFO", 'V', 16).record({stored}).write(path("V.DBF"));
  MemoBuilder().write(path("V.FPT"));
  WORKAREA* wa = openTable("V.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  for (std::uint16_t type : {kValueText, kValueMemoText, kValueInt32}) {
    SCOPED_TRACE(type);
    char buffer[64] = "untouched";
    VALUE value{};
    value.type = type;
    value.payload.pointer = buffer;
    EXPECT_EQ(m().dbfGetValue(wa, 1, &value), 0);
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kMemoRead});
  }
}

// A change that reaches only the page cache is written back when the table
// closes; when that write fails the change is lost, and the close must say so.
TEST_F(ErrorContractTest, ACloseThatLosesAWriteFailsWithOneReport) {
  WORKAREA* wa = openPeople();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  char name[] = "Zed";
  VALUE value{};
  value.type = kValueText;
  value.payload.pointer = name;
  ASSERT_EQ(m().dbfPutValue(wa, 1, &value), 1);
  ASSERT_EQ(m().dbfFlush(wa), 1);
  FileObject* file = wa->dbfArea->tableFile;
  ASSERT_EQ(file->mode, kCachedMode) << "an exclusive table goes through the cache";
  // From here on every write to the file fails.
  platform::FileHandle real = file->handle;
  file->handle = platform::kInvalidFile;
  EXPECT_EQ(m().dbfClose(wa), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileWrite});
  EXPECT_TRUE(wa->dbfArea == nullptr) << "the area is closed all the same";
  platform::closeFile(real);
}

// A method that calls another reports once, at the outermost call: dbfAppend
// flushing a record it cannot write, a put whose memo write fails inside.
TEST_F(ErrorContractTest, NestedCallsReportOnceAtTheOutermost) {
  WORKAREA* wa = openPeople();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  wa->dbfArea->recordNumber = 0;
  wa->dbfArea->recordHot = 1;
  EXPECT_EQ(m().dbfAppend(wa, 0), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kWriteInvalidRecord});

  // The first failure is the one reported: the close below meets a pending
  // record it cannot write in its prologue and stops there.
  wa->dbfArea->recordLoaded = 1;
  wa->dbfArea->eofFlag = 0;
  wa->dbfArea->recordNumber = 0;
  wa->dbfArea->recordHot = 1;
  wa->dbfArea->headerHot = 1;
  EXPECT_EQ(m().dbfClose(wa), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kWriteInvalidRecord});
  EXPECT_TRUE(closeTable(wa));
  EXPECT_TRUE(task().errors().empty());
}

// Attaching a structural index goes through the host back into the driver;
// a structural index that is not an index opens the table with that one
// report, as a notice, and the table takes no writes; once the file is gone
// the table opens without a word.
TEST_F(ErrorContractTest, AnOpenWithADamagedStructuralIndexSucceedsWithOneReport) {
  DbfBuilder().field("NAME", 'C', 10).record({"Ann"}).write(path("S.DBF"));
  writeFileBytes(path("S.CDX"), std::vector<std::uint8_t>(1024, 0));
  WORKAREA* wa = openTable("S.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(task().errors().size(), 1u);
  EXPECT_EQ(task().errors()[0].code, kIndexFormat);
  task().clearErrors();
  EXPECT_EQ(m().dbfDelete(wa), 0) << "no writes past a damaged index";
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kReadOnly});
  EXPECT_TRUE(closeTable(wa));
  std::remove(path("S.CDX").c_str());
  wa = openTable("S.DBF");
  ASSERT_NE(wa, nullptr);
  EXPECT_EQ(m().dbfGo(wa, 1), 1);
  EXPECT_TRUE(task().errors().empty());
}

// The lock-wait prompt is a question, not a failure: it reaches the host while
// the method still waits, and the method's own result stands.
TEST_F(ErrorContractTest, TheLockWaitPromptIsNotAFailure) {
  DbfBuilder().field("NAME", 'C', 10).record({"Ann"}).write(path("W.DBF"));
  WORKAREA* first = openTable("W.DBF", "FIRST", true);
  WORKAREA* second = openTable("W.DBF", "SECOND", true);
  ASSERT_TRUE(first != nullptr && second != nullptr);
  DBLOCKINFO lock{1, 2, 0, nullptr, 0};
  ASSERT_EQ(m().dbfLock(first, &lock), 1);
  task().context().lockWait = 1;
  second->interactive = 1;
  task().select(second->areaNumber);
  int prompts = 0;
  task().lockPrompt = [&] {
    ++prompts;
    EXPECT_EQ(task().errors().size(), 0u) << "nothing is logged as an error";
    m().dbfUnlock(first, 1);  // the user frees the record and retries
    return true;
  };
  ASSERT_EQ(m().dbfGo(second, 1), 1);
  char name[] = "Bea";
  VALUE value{};
  value.type = kValueText;
  value.payload.pointer = name;
  EXPECT_EQ(m().dbfPutValue(second, 1, &value), 1);
  EXPECT_EQ(m().dbfFlush(second), 1);
  task().lockPrompt = nullptr;
  EXPECT_GE(prompts, 1);
  EXPECT_TRUE(task().errors().empty());
}

}  // namespace
}  // namespace qf::test
