/*
 * Wraps raw driver calls so that tests can pass strings and get back record lists, sets and
 * counts. The two walks collect what the filtered skip meets, while plainlySelected goes to each
 * record by number and asks holdsHere for the truth there, so its answer does not depend on the
 * skip being tested. The work area is shared state: walks and plainlySelected leave it on another
 * record, and compiling and evaluating both answer through wa->resultValue, so a result must be
 * taken before the next such call.
 */
#include "query/query_fixture.h"

#include <cstring>
#include <vector>

#include "host/engine.h"

namespace qf::test {

void QueryTest::TearDown() {
  // Both are cleared before the base teardown, which therefore runs with them at 0.
  task().context().deletedSwitch = 0;
  task().context().uniqueOrdersForQuery = 0;
  DriverTest::TearDown();
}

std::uint16_t QueryTest::setFilter(WORKAREA* wa, const std::string& text) {
  VALUE compiled{};
  VALUE source{};
  source.type = kValueText;
  // The payload takes a writable pointer, so a copy lends its bytes; they last only until this
  // function returns.
  std::string copy = text;
  source.payload.pointer = copy.data();
  DBFILTERINFO info{&compiled, &source};
  return m().dbfSetFilter(wa, &info);
}

std::string QueryTest::filterText(WORKAREA* wa) {
  char buffer[1024] = {};
  EXPECT_EQ(m().dbfFilterText(wa, buffer), 1);
  return buffer;
}

std::int32_t QueryTest::queryCount(WORKAREA* wa, bool asSeen) {
  // One variable carries the request in and the number out, so it is set before the call.
  std::int32_t count = asSeen ? 1 : 0;
  if (m().dbfQueryCount(wa, &count) != 1) return -1;
  return count;
}

std::vector<std::int32_t> QueryTest::visibleForward(WORKAREA* wa, std::size_t limit) {
  std::vector<std::int32_t> met;
  EXPECT_EQ(m().dbfGoTop(wa), 1);
  while (!eof(wa)) {
    // Tested before the push: with a limit of 3 a fourth number is still stored, and the failure
    // comes when a fifth would be.
    if (met.size() > limit) {
      ADD_FAILURE() << "the forward walk does not end";
      break;
    }
    met.push_back(recno(wa));
    if (m().dbfSkipFilter(wa, 1) != 1) {
      ADD_FAILURE() << "skip failed after " << met.back() << ::testing::PrintToString(takeErrorCodes());
      break;
    }
  }
  EXPECT_EQ(recno(wa), recCount(wa) + 1) << "the walk ends on the phantom record";
  return met;
}

std::vector<std::int32_t> QueryTest::visibleBackward(WORKAREA* wa, std::size_t limit, bool fromEnd) {
  std::vector<std::int32_t> met;
  if (fromEnd) {
    // Stepping off the end and back must give the same start as going to the bottom, and also
    // exercises the skip out of EOF.
    EXPECT_EQ(m().dbfGoBottom(wa), 1);
    EXPECT_EQ(m().dbfSkipFilter(wa, 1), 1);
    EXPECT_TRUE(eof(wa)) << "past the last visible record";
    EXPECT_EQ(m().dbfSkipFilter(wa, -1), 1);
  } else {
    EXPECT_EQ(m().dbfGoBottom(wa), 1);
  }
  // With nothing visible the bottom is already EOF, and there is nothing to walk.
  if (eof(wa)) return met;
  while (true) {
    if (met.size() > limit) {
      ADD_FAILURE() << "the backward walk does not end";
      break;
    }
    met.push_back(recno(wa));
    if (m().dbfSkipFilter(wa, -1) != 1) {
      ADD_FAILURE() << "skip failed after " << met.back() << ::testing::PrintToString(takeErrorCodes());
      break;
    }
    // Checked before the next push, because the record does not change at BOF and would be listed
    // twice.
    if (bof(wa)) {
      // On the first visible record, where the walk began its last step.
      EXPECT_EQ(recno(wa), met.back()) << "BOF leaves the area on the first visible record";
      break;
    }
    if (eof(wa)) {
      ADD_FAILURE() << "a backward skip ended at EOF";
      break;
    }
  }
  return met;
}

bool QueryTest::holdsHere(WORKAREA* wa, const void* block, const std::string& what) {
  VALUE value{};
  value.payload.pointer = const_cast<void*>(block);
  if (m().dbfEvalBlock(wa, &value) != 1) {
    ADD_FAILURE() << what << " does not evaluate on record " << recno(wa)
                  << ::testing::PrintToString(takeErrorCodes());
    return false;
  }
  std::int32_t truth = 0;
  // The result is read as four bytes through memcpy, so the pointer need not be aligned.
  std::memcpy(&truth, wa->resultValue->payload.pointer, sizeof truth);
  return truth != 0;
}

std::set<std::int32_t> QueryTest::plainlySelected(WORKAREA* wa, const std::string& expression) {
  std::set<std::int32_t> selected;
  if (m().dbfCompile(wa, expression.c_str()) != 1) {
    ADD_FAILURE() << expression << " does not compile" << ::testing::PrintToString(takeErrorCodes());
    return selected;
  }
  // Kept aside because each evaluation puts its own result in resultValue; the block is released
  // once, after the last record.
  void* block = wa->resultValue->payload.pointer;
  const std::int32_t records = recCount(wa);
  for (std::int32_t record = 1; record <= records; ++record) {
    EXPECT_EQ(m().dbfGo(wa, static_cast<std::uint32_t>(record)), 1);
    if (holdsHere(wa, block, expression)) selected.insert(record);
  }
  host::releaseBlock(block);
  return selected;
}

std::uint16_t QueryTest::putText(WORKAREA* wa, std::uint16_t field, const std::string& text) {
  std::string copy = text;
  VALUE value{};
  value.type = kValueText;
  // The length has 16 bits, so a text of 65536 bytes would be passed as length 0.
  value.length = static_cast<std::uint16_t>(copy.size());
  value.payload.pointer = copy.data();
  return m().dbfPutValue(wa, field, &value);
}

std::uint16_t QueryTest::setQueryBit(WORKAREA* wa, std::int32_t record, bool set) {
  VALUE value{};
  value.type = kValueInt32;
  value.payload.integer = record;
  return m().dbfSetQueryBit(wa, set ? 1 : 0, &value);
}

std::string QueryTest::explain(WORKAREA* wa, const char* expression) {
  auto entry = engine().driver().entryPoints().explainQuery;
  if (entry == nullptr) return "no plan";
  // Zero-filled, so the result is an empty string if the call writes nothing.
  std::vector<char> text(8192);
  entry(wa, expression, text.data(), static_cast<std::uint32_t>(text.size()));
  return text.data();
}

}  // namespace qf::test
