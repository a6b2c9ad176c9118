// Opening, walking and closing tables through the method table, and tables
// whose headers are damaged.
#include <cstring>

#include "frame/records.h"
#include "host/engine.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// Each record is 23 bytes: the deletion byte at 0, NAME at 1, AGE at 11, BORN at 14 and OK at 22.
// The header takes 32 + 4 x 32 + 1 = 161 bytes. The tests below count on these numbers and on Bob
// being the deleted one.
DbfBuilder people() {
  DbfBuilder b;
  b.field("NAME", 'C', 10).field("AGE", 'N', 3).field("BORN", 'D', 8).field("OK", 'L', 1);
  b.record({"Ann", "31", "19930704", "T"});
  b.record({"Bob", "45", "19790101", "F"}, true);
  b.record({"Cy", "7", "20170228", "T"});
  return b;
}

using DbfTableTest = DriverTest;

TEST_F(DbfTableTest, OpensATableAndWalksItsRecords) {
  people().write(path("PEOPLE.DBF"));
  WORKAREA* wa = openTable("people", "ppl");
  ASSERT_NE(wa, nullptr) << ::testing::PrintToString(errorCodes());
  std::uint16_t count = 0;
  EXPECT_EQ(m().dbfFieldCount(wa, &count), 1);
  EXPECT_EQ(count, 4);
  char name[16];
  ASSERT_EQ(m().dbfFieldName(wa, 3, name), 1);
  EXPECT_STREQ(name, "BORN");
  // The unary plus turns a record member into a plain value, so the macro does not bind a
  // reference to the member itself.
  ASSERT_NE(+wa->lastField, nullptr);
  EXPECT_EQ(+wa->lastField->type, 'D');
  // 1 deletion byte + 10 for NAME + 3 for AGE.
  EXPECT_EQ(+wa->lastField->offset, 14);
  char alias[16];
  EXPECT_EQ(m().dbfAlias(wa, alias), 1);
  EXPECT_STREQ(alias, "PPL");
  EXPECT_EQ(recCount(wa), 3);

  EXPECT_EQ(m().dbfGo(wa, 2), 1);
  EXPECT_EQ(recno(wa), 2);
  // The deletion mark, the name filled to ten, the age right-aligned in three, the date and the
  // logical.
  EXPECT_EQ(recordBytes(wa), "*Bob        451979010" "1F");
  std::uint16_t deleted = 0;
  EXPECT_EQ(m().dbfDeleted(wa, &deleted), 1);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(m().dbfGo(wa, 3), 1);
  EXPECT_FALSE(eof(wa));

  // Outside the table: the phantom record, result 0, nothing reported.
  for (std::uint32_t outside : {0u, 4u, 100u}) {
    // The phantom's number is the record count plus one, here 4, whichever number was asked for.
    // It is 23 blanks, and since the table has records only the end flag is set.
    EXPECT_EQ(m().dbfGo(wa, outside), 0) << outside;
    EXPECT_TRUE(eof(wa));
    EXPECT_FALSE(bof(wa));
    EXPECT_EQ(recno(wa), 4);
    EXPECT_EQ(recordBytes(wa), std::string(23, ' '));
  }
  EXPECT_TRUE(task().errors().empty());
  EXPECT_TRUE(closeTable(wa));
  // A table that was only read keeps its header bytes, date included.
  EXPECT_EQ(readFileBytes(path("PEOPLE.DBF")), people().bytes());
}

// With no records the phantom is number 0 + 1 = 1 and stands at both ends at once.
TEST_F(DbfTableTest, EmptyTablePhantomHasBof) {
  DbfBuilder b;
  b.field("A", 'C', 5);
  b.write(path("EMPTY.DBF"));
  WORKAREA* wa = openTable("empty");
  ASSERT_NE(wa, nullptr);
  EXPECT_EQ(recCount(wa), 0);
  EXPECT_EQ(m().dbfGo(wa, 1), 0);
  EXPECT_TRUE(eof(wa));
  EXPECT_TRUE(bof(wa));
  EXPECT_EQ(recno(wa), 1);
}

TEST_F(DbfTableTest, AliasRules) {
  people().write(path("T.DBF"));
  WORKAREA* first = openTable("t", "abcdefghijkl");
  ASSERT_NE(first, nullptr);
  char alias[16];
  m().dbfAlias(first, alias);
  // Twelve letters are cut to ten and made upper case.
  EXPECT_STREQ(alias, "ABCDEFGHIJ");

  // Differs from the first alias in case and length only, so after the same treatment the two are
  // equal.
  EXPECT_EQ(openTable("t", "AbcDefGhij"), nullptr);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kAliasDuplicate});
  EXPECT_EQ(openTable("t", "bad-name"), nullptr);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kAliasInvalid});
  // Without an alias the file's name serves.
  people().write(path("OTHER.DBF"));
  WORKAREA* named = openTable("other", nullptr, true);
  ASSERT_NE(named, nullptr) << ::testing::PrintToString(errorCodes());
  m().dbfAlias(named, alias);
  EXPECT_STREQ(alias, "OTHER");
  // The same file cannot be opened shared while this task holds it exclusively.
  EXPECT_EQ(openTable("t", "again", true), nullptr);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileOpen});
}

TEST_F(DbfTableTest, MissingFileReportsOpenErrorWithTheName) {
  EXPECT_EQ(openTable("nothere", "X"), nullptr);
  ASSERT_EQ(task().errors().size(), 1u);
  EXPECT_EQ(task().errors()[0].code, kFileOpen);
  EXPECT_NE(task().errors()[0].message.find("nothere"), std::string::npos);
}

// The file is 161 header bytes, 3 x 23 record bytes and the end mark, 231 in all. (231 - 161) / 23
// gives 3, and the one byte left over does not count as a record.
TEST_F(DbfTableTest, RecordCountComesFromTheFileSize) {
  std::vector<std::uint8_t> bytes = people().bytes();
  bytes[4] = 77;  // the stored count is ignored
  writeFileBytes(path("C.DBF"), bytes);
  WORKAREA* wa = openTable("c");
  ASSERT_NE(wa, nullptr);
  EXPECT_EQ(recCount(wa), 3);
}

TEST_F(DbfTableTest, RecordLengthLimit) {
  for (int extra : {0, 1}) {
    DbfBuilder b;
    // 32732 bytes of fields plus the deletion byte is the largest record.
    for (int i = 0; i < 4; ++i) b.field("C" + std::to_string(i), 'C', 8183);
    // 4 x 8183 is already 32732, so LAST is 0 bytes wide in the first round and 1 in the second:
    // the records are 32733 and 32734 bytes long, one on each side of the limit.
    b.field("LAST", 'C', 32732 - 4 * 8183 + extra);
    b.record({"x"});
    std::string file = "len" + std::to_string(extra) + ".dbf";
    b.write(path(file));
    WORKAREA* wa = openTable(file);
    if (extra == 0) {
      ASSERT_NE(wa, nullptr) << ::testing::PrintToString(errorCodes());
      EXPECT_EQ(+wa->dbfArea->recordLength, 32733);
    } else {
      EXPECT_EQ(wa, nullptr);
      EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kRecordLengthTooLong});
    }
  }
}

TEST_F(DbfTableTest, DamagedHeadersFailCleanly) {
  std::vector<std::uint8_t> good = people().bytes();
  // Every case starts from a fresh copy of the good bytes, so one damage never carries over into
  // the next.
  auto with = [&](auto change) {
    std::vector<std::uint8_t> bytes = good;
    change(bytes);
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint16_t code;
  };
  // The good file states a header of 161 bytes (0x00A1) and records of 23. Setting the high byte
  // to 0x80 gives 0x80A1, negative as a signed word. A record length of 10 ends before NAME does
  // at 11. A header of 97 bytes has room for two of the four descriptors, and a file cut to 100
  // bytes ends inside the third. In the last case 233 - 161 = 72 bytes follow the header, three
  // more than three records.
  const Case cases[] = {
      {"empty file", {}, kDbfFormat},
      {"truncated header", std::vector<std::uint8_t>(good.begin(), good.begin() + 20), kDbfFormat},
      {"unknown version", with([](auto& b) { b[0] = 0x8B; }), kDbfFormat},
      {"header length beyond the file", with([](auto& b) { b[8] = 0xFF; b[9] = 0x7F; }), kDbfFormat},
      {"negative header length", with([](auto& b) { b[9] = 0x80; }), kDbfFormat},
      {"header length below one descriptor", with([](auto& b) { b[8] = 10; b[9] = 0; }), kDbfFormat},
      {"record length zero", with([](auto& b) { b[10] = 0; b[11] = 0; }), kDbfFormat},
      {"fields run past the record length", with([](auto& b) { b[10] = 10; }), kDbfFormat},
      {"descriptors cut off by the header length", with([](auto& b) { b[8] = 32 + 64 + 1; }), kDbfFormat},
      {"descriptors past the end of a short file",
       with([](auto& b) { b.resize(100); }), kDbfFormat},
      {"encrypted layout not a whole number of records", with([](auto& b) { b[0] = 0x06; b.push_back(' '); b.push_back(' '); }),
       kDbfFormat},
  };
  // Taken before the loop because each failed open leaves its work area behind, which accounts for
  // two live blocks per case.
  std::size_t blocksBefore = host::Engine::liveBlocks();
  for (const Case& c : cases) {
    writeFileBytes(path("BAD.DBF"), c.bytes);
    // The same file and alias serve every case, so anything an earlier open kept hold of can show
    // up as a different error code here.
    WORKAREA* wa = openTable("bad", "BAD");
    EXPECT_EQ(wa, nullptr) << c.what;
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{c.code}) << c.what;
  }
  // Every failed open gave back what it took (the work areas stay until tear-down).
  EXPECT_EQ(host::Engine::liveBlocks(), blocksBefore + 2 * std::size(cases));
}

TEST_F(DbfTableTest, HeaderPaddingAfterTheTerminatorIsNotAField) {
  std::vector<std::uint8_t> bytes = people().bytes();
  // Another writer's 263-byte area after the terminator.
  std::uint16_t length = static_cast<std::uint16_t>(bytes[8] | (bytes[9] << 8));
  // The padding goes in between the terminator and the first record, so the records move and the
  // stated header length has to move with them: 161 + 263 = 424, or 0x01A8, stored as A8 01.
  bytes.insert(bytes.begin() + length, 263, 0);
  length += 263;
  bytes[8] = static_cast<std::uint8_t>(length);
  bytes[9] = static_cast<std::uint8_t>(length >> 8);
  writeFileBytes(path("PAD.DBF"), bytes);
  WORKAREA* wa = openTable("pad");
  ASSERT_NE(wa, nullptr) << ::testing::PrintToString(errorCodes());
  std::uint16_t count = 0;
  m().dbfFieldCount(wa, &count);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(recCount(wa), 3);
  m().dbfGo(wa, 3);
  // The blank deletion byte, "Cy" and the first blank of its filling show that records are located
  // by the stated header length, not by the terminator.
  EXPECT_EQ(recordBytes(wa).substr(0, 4), " Cy ");
}

TEST_F(DbfTableTest, CleanupFlagFreesTheWorkAreaOfAFailedOpen) {
  task().context().cleanupFlag = 1;
  WORKAREA* wa = newArea();
  // Kept aside because the failed open frees the area, after which `wa` must not be read.
  std::uint16_t number = wa->areaNumber;
  DBOPENINFO info{number, "nothere.dbf", nullptr, 0, 0};
  EXPECT_EQ(m().dbfOpen(wa, &info), 0);
  task().context().cleanupFlag = 0;
  // The caller learns that the area is gone from the zeroed number in its own open record; the
  // area table's entry is free again too.
  EXPECT_EQ(info.areaNumber, 0);
  EXPECT_EQ(task().workArea(number), nullptr);
  EXPECT_EQ(task().context().workAreaTable[number].kind, 0);
}

TEST_F(DbfTableTest, InfoAnswers) {
  people().date(5, 7, 4).write(path("I.DBF"));
  WORKAREA* wa = openTable("i");
  ASSERT_NE(wa, nullptr);
  char text[300] = {};
  VALUE value{};
  // Codes 1 to 3 write their text through this pointer. From code 4 on the payload is an integer,
  // and it is set to 0 before each call.
  value.payload.pointer = text;
  EXPECT_EQ(m().dbfInfo(wa, 1, &value), 1);
  EXPECT_NE(std::string(text).find("I.DBF"), std::string::npos);
  EXPECT_EQ(m().dbfInfo(wa, 2, &value), 1);
  EXPECT_STREQ(text, "I");
  EXPECT_EQ(m().dbfInfo(wa, 3, &value), 1);
  EXPECT_STREQ(text, "07/04/05");
  // Changes only the header held in memory, so the next answer shows that the date is taken from
  // there and not read from the file again.
  wa->dbfArea->header[1] = 96;
  EXPECT_EQ(m().dbfInfo(wa, 3, &value), 1);
  EXPECT_STREQ(text, "07/04/96");

  value.payload.integer = 0;
  EXPECT_EQ(m().dbfInfo(wa, 4, &value), 1);
  EXPECT_EQ(value.payload.integer, 23);
  value.payload.integer = 0;
  EXPECT_EQ(m().dbfInfo(wa, 5, &value), 1);
  EXPECT_EQ(value.payload.integer, 0);
  // Codes on either side of the known ones still answer 1 but leave the value alone; the odd type
  // and number would reveal a write.
  for (std::uint16_t code : {0, 6}) {
    VALUE untouched{};
    untouched.type = 77;
    untouched.payload.integer = 12345;
    EXPECT_EQ(m().dbfInfo(wa, code, &untouched), 1);
    EXPECT_EQ(untouched.type, 77);
    EXPECT_EQ(untouched.payload.integer, 12345);
  }
}

TEST_F(DbfTableTest, FieldNameOutsideTheFieldsReportsAndLeavesTheBuffer) {
  people().write(path("F.DBF"));
  WORKAREA* wa = openTable("f");
  ASSERT_NE(wa, nullptr);
  // Fields count from 1 and the table has four, so 0 and 5 are the nearest numbers outside.
  for (std::uint16_t field : {0, 5, 999}) {
    char name[16] = "keep";
    EXPECT_EQ(m().dbfFieldName(wa, field, name), 0);
    EXPECT_STREQ(name, "keep");
    ASSERT_EQ(task().errors().size(), 1u);
    EXPECT_EQ(task().errors()[0].code, kFieldNotFound);
    EXPECT_FALSE(task().errors()[0].hasArgument);
    // Without this the next round would find two errors where it expects one.
    task().clearErrors();
  }
}

TEST_F(DbfTableTest, ClosedTableAreaReportsInvalidWorkArea) {
  people().write(path("CL.DBF"));
  WORKAREA* wa = openTable("cl");
  ASSERT_NE(wa, nullptr);
  EXPECT_TRUE(closeTable(wa));
  // Left unset because the refused call's answer is never read.
  std::int32_t flag;
  EXPECT_EQ(m().dbfEof(wa, &flag), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kInvalidWorkArea});
}

}  // namespace
}  // namespace qf::test
