// Pack and zap through the method table: the kept records and their memo
// values byte for byte after a pack, whatever the chunk size; the orders and
// the memo file agreeing with them; and the refusals and edge cases.
#include <gtest/gtest.h>

#include <filesystem>

#include "build/external_sort.h"
#include "maintenance/integrity_check.h"
#include "maintenance/pack_note.h"
#include "maintenance/pack_table.h"
#include "support/driver_fixture.h"
#include "support/memo_builder.h"
#include "support/order_calls.h"
#include "support/order_walk.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

std::string problems(WORKAREA* wa) {
  maintenance::CheckReport report;
  if (!maintenance::checkArea(wa, false, report)) return "the check could not run";
  std::string text;
  for (const maintenance::Problem& problem : report.problems) text += maintenance::describe(problem) + "\n";
  return text;
}

class PackTest : public DriverTest {
 protected:
  void TearDown() override {
    build::setSortArenaSize(build::kDefaultSortArena);
    DriverTest::TearDown();
  }
  // Opens P with the password and its three tags made.
  WORKAREA* openWithTags() {
    WORKAREA* wa = openTable("P.DBF");
    if (wa == nullptr) return nullptr;
    m().dbfSetPassword(wa, kPackPassword);
    OrderCalls orders(m());
    for (const char* key : {"ID", "NAME", "UPPER(NAME)+STR(ID,7)"}) {
      if (orders.create(wa, {.key = key, .tag = std::string(key).substr(0, 4) == "UPPE" ? "UPNAME" : key}) != 1) {
        return nullptr;
      }
    }
    return wa;
  }
  // The records the order holds, walked as a host walks it.
  std::int32_t keyCount(WORKAREA* wa, std::uint16_t order) {
    OrderWalk walk = walkOrder(m(), wa, order, 100000);
    return walk.whole ? static_cast<std::int32_t>(walk.records.size()) : -1;
  }
};

TEST_F(PackTest, KeepsEveryLiveRecordAndMemoValueByteForByteInChunksOfAnySize) {
  // The sort's memory as the default and as the classic 64512 bytes (2016
  // records); either way the first chunks are small while few records have
  // gone, and with the first record deleted every chunk overlaps the records
  // not yet read.
  for (std::size_t arena : {build::kDefaultSortArena, build::kClassicSortArena}) {
    for (bool firstDeleted : {false, true}) {
      SCOPED_TRACE("arena " + std::to_string(arena) + (firstDeleted ? ", first deleted" : ""));
      std::filesystem::remove(path("P.CDX"));
      writePackTable(path("P"), {.records = 6000, .firstDeleted = firstDeleted});
      const std::vector<StoredRecord> before = readStoredRecords(path("P"));
      const std::vector<StoredRecord> kept = keptRecords(before);
      ASSERT_LT(kept.size(), before.size());
      WORKAREA* wa = openWithTags();
      ASSERT_NE(wa, nullptr);
      build::setSortArenaSize(arena);
      ASSERT_EQ(m().dbfPack(wa), 1) << ::testing::PrintToString(takeErrorCodes());
      EXPECT_EQ(recCount(wa), static_cast<std::int32_t>(kept.size()));
      EXPECT_FALSE(eof(wa));  // on the first record of the controlling order
      EXPECT_EQ(problems(wa), "");
      ASSERT_TRUE(closeTable(wa));
      build::setSortArenaSize(build::kDefaultSortArena);

      EXPECT_EQ(readStoredRecords(path("P")), kept);
      const std::vector<std::uint8_t> table = readFileBytes(path("P.DBF"));
      const std::size_t header = table[8] | (table[9] << 8);
      const std::size_t length = table[10] | (table[11] << 8);
      ASSERT_EQ(table.size(), header + kept.size() * length + 1);
      EXPECT_EQ(table.back(), 0x1A);
      // The memo file holds the live values and nothing else.
      const std::vector<std::uint8_t> memo = readFileBytes(path("P.FPT"));
      EXPECT_EQ(static_cast<std::uint64_t>(memoNextFree(memo)) * memoBlockSize(memo),
                liveMemoBytes(kept, memoBlockSize(memo)));
      EXPECT_LE(memo.size(), liveMemoBytes(kept, memoBlockSize(memo)));
      EXPECT_FALSE(std::filesystem::exists(path("P.$$$")));
      EXPECT_FALSE(std::filesystem::exists(path("P.PK$")));
    }
  }
}

TEST_F(PackTest, OrdersHoldTheKeptRecordsAndTheAreaStaysUsable) {
  writePackTable(path("P"), {.records = 500});
  WORKAREA* wa = openWithTags();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfPack(wa), 1);
  const std::int32_t count = recCount(wa);
  for (std::uint16_t order = 1; order <= 3; ++order) EXPECT_EQ(keyCount(wa, order), count) << order;
  // A new record after the pack goes after the kept ones, keys and all.
  ASSERT_EQ(m().dbfAppend(wa, 0), 1);
  ASSERT_EQ(m().dbfFlush(wa), 1);
  EXPECT_EQ(recCount(wa), count + 1);
  EXPECT_EQ(problems(wa), "");
}

TEST_F(PackTest, EncryptedFlagsCountAsTheirPlainCounterparts) {
  // "D" goes like "*", "E" stays like a blank, with or without the key.
  for (bool withKey : {false, true}) {
    writePackTable(path("P"), {.records = 40, .deletedEvery = 2});
    const std::vector<StoredRecord> kept = keptRecords(readStoredRecords(path("P")));
    WORKAREA* wa = openTable("P.DBF");
    ASSERT_NE(wa, nullptr);
    if (withKey) m().dbfSetPassword(wa, kPackPassword);
    ASSERT_EQ(m().dbfPack(wa), 1);
    ASSERT_TRUE(closeTable(wa));
    const std::vector<StoredRecord> after = readStoredRecords(path("P"));
    ASSERT_EQ(after.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(after[i].flag, kept[i].flag);
      EXPECT_EQ(after[i].plain, kept[i].plain);
      // Without the key the ciphered references cannot be followed: the memo
      // file is left as it was, and every value stays where it is.
      EXPECT_EQ(after[i].memo, kept[i].memo);
    }
  }
}

TEST_F(PackTest, EdgeCases) {
  // An empty table: nothing touched.
  DbfBuilder().field("A", 'C', 4).write(path("E.DBF"));
  const std::vector<std::uint8_t> empty = readFileBytes(path("E.DBF"));
  WORKAREA* wa = openTable("E.DBF");
  ASSERT_NE(wa, nullptr);
  EXPECT_EQ(m().dbfPack(wa), 1);
  ASSERT_TRUE(closeTable(wa));
  EXPECT_EQ(readFileBytes(path("E.DBF")), empty);

  // Every record deleted: the header, the end-of-file byte and a fresh memo file.
  writePackTable(path("P"), {.records = 30, .ciphered = false, .deletedEvery = 1});
  wa = openWithTags();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfPack(wa), 1);
  EXPECT_EQ(recCount(wa), 0);
  EXPECT_TRUE(eof(wa));
  EXPECT_EQ(problems(wa), "");
  ASSERT_TRUE(closeTable(wa));
  const std::vector<std::uint8_t> table = readFileBytes(path("P.DBF"));
  ASSERT_EQ(table.size(), static_cast<std::size_t>((table[8] | (table[9] << 8)) + 1));
  EXPECT_EQ(table.back(), 0x1A);
  EXPECT_EQ(table[4] | table[5] | table[6] | table[7], 0);
  const std::vector<std::uint8_t> memo = readFileBytes(path("P.FPT"));
  EXPECT_EQ(memo.size(), 512u);
  EXPECT_EQ(memoNextFree(memo), 512u / memoBlockSize(memo));
}

TEST_F(PackTest, SharedAndReadOnlyTablesAreRefusedAndLeftAsTheyWere) {
  writePackTable(path("P"), {.records = 20});
  const std::vector<std::uint8_t> table = readFileBytes(path("P.DBF"));
  const std::vector<std::uint8_t> memo = readFileBytes(path("P.FPT"));
  struct Case {
    bool shared;
    bool readOnly;
    std::uint16_t code;
  };
  for (const Case& c : {Case{true, false, 750}, Case{false, true, 2000}}) {
    WORKAREA* wa = openTable("P.DBF", nullptr, c.shared, c.readOnly);
    ASSERT_NE(wa, nullptr);
    takeErrorCodes();
    EXPECT_EQ(m().dbfPack(wa), 0);
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{c.code});
    EXPECT_EQ(m().dbfZap(wa), 0);
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{c.code});
    ASSERT_TRUE(closeTable(wa));
    EXPECT_EQ(readFileBytes(path("P.DBF")), table);
    EXPECT_EQ(readFileBytes(path("P.FPT")), memo);
  }
}

TEST_F(PackTest, ZapEmptiesTheTableItsOrdersAndItsMemoFile) {
  writePackTable(path("P"), {.records = 300});
  WORKAREA* wa = openWithTags();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfZap(wa), 1);
  EXPECT_EQ(recCount(wa), 0);
  EXPECT_TRUE(eof(wa));
  EXPECT_TRUE(bof(wa));
  for (std::uint16_t order = 1; order <= 3; ++order) EXPECT_EQ(keyCount(wa, order), 0);
  EXPECT_EQ(problems(wa), "");
  ASSERT_EQ(m().dbfAppend(wa, 0), 1);
  ASSERT_EQ(m().dbfFlush(wa), 1);
  EXPECT_EQ(recCount(wa), 1);
  ASSERT_TRUE(closeTable(wa));
  EXPECT_EQ(readFileBytes(path("P.FPT")).size(), 512u);
}

TEST_F(PackTest, NotesThatNoLongerFitTheirTable) {
  writePackTable(path("P"), {.records = 60});
  const std::vector<StoredRecord> kept = keptRecords(readStoredRecords(path("P")));
  const std::string table = path("P.DBF");
  // A slide note of another record length describes some other table: it
  // goes, and the pack packs afresh.
  maintenance::PackNote note;
  note.headerLength = 129;
  note.recordLength = 99;
  note.recordCount = 60;
  note.packed = 3;
  note.nextRead = 9;
  ASSERT_TRUE(maintenance::writePackNote(table.c_str(), note));
  WORKAREA* wa = openTable("P.DBF");
  ASSERT_NE(wa, nullptr);
  m().dbfSetPassword(wa, kPackPassword);
  EXPECT_NE(problems(wa).find("a pack of this table was stopped"), std::string::npos);
  ASSERT_EQ(m().dbfPack(wa), 1);
  ASSERT_TRUE(closeTable(wa));
  EXPECT_EQ(readStoredRecords(path("P")), kept);
  EXPECT_FALSE(std::filesystem::exists(path("P.PK$")));

  // A memo switch note for more records than the table holds is the only
  // record of where switched references point: never dropped, nothing touched.
  const std::vector<std::uint8_t> tableBytes = readFileBytes(table);
  const std::vector<std::uint8_t> memoBytes = readFileBytes(path("P.FPT"));
  note = maintenance::PackNote{};
  note.phase = maintenance::PackNote::Phase::memoSwitch;
  note.headerLength = tableBytes[8] | (tableBytes[9] << 8);
  note.recordLength = tableBytes[10] | (tableBytes[11] << 8);
  note.recordCount = note.packed = static_cast<std::uint32_t>(kept.size()) + 5;
  note.nextRead = note.recordCount + 1;
  note.referencesPerRecord = 1;
  note.moves.resize(note.recordCount);
  ASSERT_TRUE(maintenance::writePackNote(table.c_str(), note));
  wa = openTable("P.DBF");
  ASSERT_NE(wa, nullptr);
  takeErrorCodes();
  EXPECT_EQ(m().dbfPack(wa), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{2103});
  EXPECT_NE(problems(wa).find("memo references moved"), std::string::npos) << problems(wa);
  ASSERT_TRUE(closeTable(wa));
  EXPECT_EQ(readFileBytes(table), tableBytes);
  EXPECT_EQ(readFileBytes(path("P.FPT")), memoBytes);
  EXPECT_TRUE(std::filesystem::exists(path("P.PK$")));
}

}  // namespace
}  // namespace qf::test
