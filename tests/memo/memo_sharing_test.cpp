// Two processes writing memo values of one shared table at the same time.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "frame/check_entry.h"
#include "host/engine.h"
#include "memo/memo_fixture.h"
#include "platform/platform.h"
#include "support/driver_under_test.h"
#include "support/helper_process.h"

namespace qf::test {
namespace {

constexpr std::uint32_t kRecords = 100;
constexpr int kRounds = 6;

// Each round gives a record a text of another length, so values are both
// rewritten in place and moved to new blocks.
std::string textFor(std::uint32_t record, int round) {
  std::string token = "r" + std::to_string(record) + "/" + std::to_string(round) + ";";
  std::size_t length = 20 + static_cast<std::size_t>((record * 7 + static_cast<std::uint32_t>(round) * 53) % 150);
  std::string text;
  while (text.size() < length) text += token;
  text.resize(length);
  return text;
}

// Both writers start together: each announces itself and waits for the other.
bool meetTheOtherWriter(const std::string& mine, const std::string& theirs) {
  std::ofstream(mine) << "ready";
  for (int i = 0; i < 3000; ++i) {
    if (std::filesystem::exists(theirs)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A writer that works as the other implementation's programs do on these
// files: it takes new blocks holding byte 0 of the memo file (and no other
// lock), reading the next-free word, writing its value there and advancing
// the word, then stores the block number into the record's field.
class ForeignMemoWriter {
 public:
  ForeignMemoWriter(const std::string& table, const std::string& memo) {
    using namespace platform;
    table_ = openFile(table.c_str(), FileAccess::readWrite, FileShare::shared, FileCreate::openExisting).handle;
    memo_ = openFile(memo.c_str(), FileAccess::readWrite, FileShare::shared, FileCreate::openExisting).handle;
    std::uint8_t header[12] = {};
    if (table_ != kInvalidFile && platform::readAt(table_, 0, header, sizeof header) == sizeof header) {
      headerLength_ = static_cast<std::uint32_t>(header[8] | (header[9] << 8));
      recordLength_ = static_cast<std::uint32_t>(header[10] | (header[11] << 8));
    }
  }
  ~ForeignMemoWriter() {
    if (table_ != platform::kInvalidFile) platform::closeFile(table_);
    if (memo_ != platform::kInvalidFile) platform::closeFile(memo_);
  }
  bool ready() const { return table_ != platform::kInvalidFile && memo_ != platform::kInvalidFile && recordLength_ > 0; }

  // The value goes into new blocks, the field at `fieldOffset` of the record
  // names them; false when a step failed.
  bool write(std::uint32_t record, std::size_t fieldOffset, std::size_t fieldWidth, const std::string& text) {
    while (platform::lockRegion(memo_, 0, 1) == platform::LockResult::refused) platform::sleepMilliseconds(0);
    std::uint8_t words[8];
    bool ok = platform::readAt(memo_, 0, words, sizeof words) == sizeof words;
    std::uint32_t next = (std::uint32_t{words[0]} << 24) | (words[1] << 16) | (words[2] << 8) | words[3];
    std::uint32_t blockSize = (std::uint32_t{words[4]} << 24) | (words[5] << 16) | (words[6] << 8) | words[7];
    if (blockSize == 0) blockSize = 64;
    std::string value(8, '\0');
    value[3] = 1;
    for (int i = 0; i < 4; ++i) value[4 + i] = static_cast<char>(text.size() >> (24 - 8 * i));
    value += text;
    ok = ok && platform::writeAt(memo_, std::int64_t{next} * blockSize, value.data(), value.size()) ==
                   static_cast<std::int64_t>(value.size());
    std::uint32_t after = next + static_cast<std::uint32_t>((value.size() + blockSize - 1) / blockSize);
    for (int i = 0; i < 4; ++i) words[i] = static_cast<std::uint8_t>(after >> (24 - 8 * i));
    ok = ok && platform::writeAt(memo_, 0, words, 4) == 4;
    ok = platform::unlockRegion(memo_, 0, 1) && ok;
    std::string field = std::to_string(next);
    field.insert(0, fieldWidth - field.size(), ' ');
    std::int64_t at = std::int64_t{headerLength_} + std::int64_t{record - 1} * recordLength_ +
                      static_cast<std::int64_t>(fieldOffset);
    return ok && platform::writeAt(table_, at, field.data(), field.size()) == static_cast<std::int64_t>(field.size());
  }

 private:
  platform::FileHandle table_ = platform::kInvalidFile;
  platform::FileHandle memo_ = platform::kInvalidFile;
  std::uint32_t headerLength_ = 0;
  std::uint32_t recordLength_ = 0;
};

// Records written once each, so that every block taken stays referenced and
// a block taken twice is seen by the check; lengths vary so the writers'
// runs of blocks do not stay in step.
constexpr std::uint32_t kRaceRecords = 4000;

std::string raceTextFor(std::uint32_t record) {
  std::string token = "f" + std::to_string(record) + ";";
  std::string text;
  while (text.size() < 20 + (record * 7 % 41) * 16) text += token;
  return text;
}

constexpr std::size_t kNoteOffset = 5;  // after the deletion byte and ID N 4
constexpr std::size_t kNoteWidth = 10;

// The other implementation's writer on the odd records, round after round.
QF_TEST_HELPER(writeMemosAsTheOtherImplementation) {
  ForeignMemoWriter writer(arguments.at(0), arguments.at(1));
  const std::string& folder = arguments.at(2);
  if (!writer.ready()) return 10;
  if (!meetTheOtherWriter(folder + "foreign.ready", folder + "driver.ready")) return 12;
  for (std::uint32_t record = 1; record <= kRaceRecords; record += 2) {
    if (!writer.write(record, kNoteOffset, kNoteWidth, raceTextFor(record))) return 20;
  }
  return 0;
}

// Opens the table shared in a host of its own and writes the memo values of
// the records of one parity, round after round.
QF_TEST_HELPER(writeMemoRecords) {
  const std::string& table = arguments.at(0);
  std::uint32_t parity = static_cast<std::uint32_t>(std::stoi(arguments.at(1)));
  const std::string& folder = arguments.at(2);
  std::string error;
  std::unique_ptr<host::Engine> engine = startDriverUnderTest(&error);
  if (!engine) return 10;
  const DriverMethodTable& m = engine->methods();
  host::Task& task = engine->mainTask();
  task.context().lockWait = 5;
  WORKAREA* wa = task.newWorkArea(1);
  task.select(1);
  DBOPENINFO info{1, table.c_str(), nullptr, 1, 0};
  if (!m.dbfOpen(wa, &info)) return 11;
  if (!meetTheOtherWriter(folder + "ready" + std::to_string(parity), folder + "ready" + std::to_string(1 - parity))) {
    return 12;
  }
  for (int round = 1; round <= kRounds; ++round) {
    for (std::uint32_t record = 1; record <= kRecords; ++record) {
      if (record % 2 != parity) continue;
      if (m.dbfGo(wa, record) != 1) return 20;
      std::string text = textFor(record, round);
      VALUE value{};
      value.type = kValueMemoText;
      value.length = static_cast<std::uint16_t>(text.size());
      value.payload.pointer = text.data();
      if (m.dbfPutValue(wa, 2, &value) != 1) return 21;
    }
    if (m.dbfFlush(wa) != 1) return 22;
  }
  if (!task.errors().empty()) return 30;
  return m.dbfClose(wa) == 1 ? 0 : 23;
}

using MemoSharingTest = MemoTest;

TEST_F(MemoSharingTest, TwoProcessesWritingAtOnceLoseNothing) {
  writeMemoTable(std::vector<std::uint32_t>(kRecords, 0), MemoBuilder(32));
  HelperProcess* odd = startHelper("writeMemoRecords", {path("MEMO.DBF"), "1", path("")});
  HelperProcess* even = startHelper("writeMemoRecords", {path("MEMO.DBF"), "0", path("")});
  ASSERT_NE(odd, nullptr);
  ASSERT_NE(even, nullptr);
  EXPECT_EQ(waitHelper(odd), 0);
  EXPECT_EQ(waitHelper(even), 0);

  WORKAREA* wa = openMemoTable();
  ASSERT_NE(wa, nullptr);
  for (std::uint32_t record = 1; record <= kRecords; ++record) {
    ASSERT_EQ(m().dbfGo(wa, record), 1);
    EXPECT_EQ(memoText(wa), textFor(record, kRounds)) << record;
  }
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
  EXPECT_TRUE(closeTable(wa));

  // The values the records hold lie in blocks of their own.
  std::vector<std::uint8_t> file = memoBytes();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
  std::vector<std::uint32_t> blocks = storedBlocks();
  ASSERT_EQ(blocks.size(), kRecords);
  for (std::uint32_t record = 1; record <= kRecords; ++record) {
    std::uint32_t block = blocks[record - 1];
    EXPECT_EQ(memoValueAt(file, block, 32), textFor(record, kRounds)) << record;
    extents.emplace_back(block * 32ull, block * 32ull + 8 + textFor(record, kRounds).size());
  }
  std::sort(extents.begin(), extents.end());
  for (std::size_t i = 1; i < extents.size(); ++i) {
    EXPECT_LE(extents[i - 1].second, extents[i].first) << "two values share bytes";
  }
  EXPECT_GE(memoNextFree(file) * 32ull, extents.back().second);
}

struct MemoFinding {
  std::uint16_t kind;
  std::string line;
};

void QF_CALL collectFinding(void* context, const CheckLine* line) {
  if (line->kind == kCheckProblem || line->kind == kCheckWarning) {
    static_cast<std::vector<MemoFinding>*>(context)->push_back({line->problemKind, line->line});
  }
}

// This driver writes the even records' memos while a process of the other
// implementation writes the odd ones': both take new blocks all the time,
// and no block may end up in two records.
TEST_F(MemoSharingTest, ThisDriverAndTheOtherImplementationNeverTakeTheSameBlocks) {
  writeMemoTable(std::vector<std::uint32_t>(kRaceRecords, 0), MemoBuilder(32));
  HelperProcess* foreign =
      startHelper("writeMemosAsTheOtherImplementation", {path("MEMO.DBF"), path("MEMO.FPT"), path("")});
  ASSERT_NE(foreign, nullptr);
  task().context().lockWait = 10;
  WORKAREA* wa = openMemoTable(true);
  ASSERT_NE(wa, nullptr);
  ASSERT_TRUE(meetTheOtherWriter(path("driver.ready"), path("foreign.ready")));
  for (std::uint32_t record = 2; record <= kRaceRecords; record += 2) {
    ASSERT_EQ(m().dbfGo(wa, record), 1);
    ASSERT_EQ(putMemoText(wa, raceTextFor(record)), 1) << record;
  }
  ASSERT_EQ(m().dbfFlush(wa), 1);
  EXPECT_EQ(waitHelper(foreign), 0);
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
  EXPECT_TRUE(closeTable(wa));

  wa = openMemoTable();
  ASSERT_NE(wa, nullptr);
  int overwritten = 0;
  for (std::uint32_t record = 1; record <= kRaceRecords; ++record) {
    ASSERT_EQ(m().dbfGo(wa, record), 1);
    if (memoText(wa) != raceTextFor(record)) ++overwritten;
  }
  EXPECT_EQ(overwritten, 0) << "records whose value another record's overwrote";
  std::vector<MemoFinding> findings;
  ASSERT_EQ(engine().driver().entryPoints().checkArea(wa, 0, &collectFinding, &findings), 1);
  int shared = 0;
  std::string first;
  for (const MemoFinding& finding : findings) {
    if (finding.kind != 2) continue;
    if (first.empty()) first = finding.line;
    ++shared;
  }
  EXPECT_EQ(shared, 0) << "memo problems, the first: " << first;
  EXPECT_TRUE(closeTable(wa));
}

}  // namespace
}  // namespace qf::test
