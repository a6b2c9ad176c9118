// Creating tables: dbfNew, dbfSetFieldExtent, dbfAddField, dbfCreate and
// dbfRelease, and the table a creation leaves open.
#include <cstring>
#include <filesystem>

#include "host/engine.h"
#include "platform/platform.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/memo_builder.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// One field as a test asks for it. The type comes either from a value code, with letter 0, or from
// a letter, with code 0. The members stand in the order in which add() hands them to DBFIELDINFO.
struct Definition {
  const char* name;
  std::uint16_t code;
  char letter;
  std::uint16_t length;
  std::uint16_t decimals;
};

// Wraps the creation calls in the order the driver needs: dbfNew, then dbfSetFieldExtent, then one
// dbfAddField per field, then dbfCreate. Tests that look at a single step call newTable and add
// themselves; the others use createTable.
class TableCreationTest : public DriverTest {
 protected:
  // dbfNew in a new area; null when it failed.
  WORKAREA* newTable(const std::string& name, const char* alias = nullptr) {
    WORKAREA* wa = newArea();
    std::string file = path(name);
    char aliasBuffer[64] = {};
    // Copies at most 63 characters into the zeroed buffer, so the alias stays terminated.
    if (alias != nullptr) std::strncpy(aliasBuffer, alias, sizeof aliasBuffer - 1);
    DBOPENINFO info{wa->areaNumber, file.c_str(), alias != nullptr ? aliasBuffer : nullptr, 0, 0};
    areaNumber_ = info.areaNumber;
    if (m().dbfNew(wa, &info) != 1) {
      // dbfNew may change the number in info when it fails, so it is taken again for the test to
      // inspect.
      areaNumber_ = info.areaNumber;
      return nullptr;
    }
    return wa;
  }
  // Passes on dbfAddField's own answer, in which 0 is success, the reverse of the other creation
  // calls, where 1 is.
  std::uint16_t add(WORKAREA* wa, const Definition& d) {
    DBFIELDINFO info{d.name, d.code, static_cast<std::uint16_t>(d.letter), d.length, d.decimals};
    return m().dbfAddField(wa, &info);
  }
  // A table with these fields, created; null when a step failed.
  WORKAREA* createTable(const std::string& name, const std::vector<Definition>& fields) {
    WORKAREA* wa = newTable(name);
    if (wa == nullptr || m().dbfSetFieldExtent(wa, static_cast<std::int16_t>(fields.size())) != 1) return nullptr;
    for (const Definition& d : fields) {
      if (add(wa, d) != 0) return nullptr;
    }
    // On success the table stays open in the returned area, and closing it is left to the caller.
    return m().dbfCreate(wa) == 1 ? wa : nullptr;
  }

  // The area number in info after the latest newTable call, kept because a failed call returns no
  // area to ask.
  std::uint16_t areaNumber_ = 0;
};

TEST_F(TableCreationTest, FieldDefinitionsMapToStoredFields) {
  // Numeric lengths are held between 1 and 19, and decimals to the length less 2, so 5,4 becomes
  // 5,3 and 2,1 becomes 2,0. A day number of length 3 is stored as 'V'; other lengths give an
  // 8-byte 'D'. Text drops its decimals, and 0x8005 (32773) is cut to 32767. Letter 'V' stores 6
  // bytes more than asked, 10 becoming 16, while 'I' is always a 4-byte 'V'. Lower-case letters
  // work like capitals.
  const struct {
    Definition asked;
    char type;
    std::uint16_t length, decimals;
  } cases[] = {
      {{"N1", kValueNumericField, 0, 25, 3}, 'N', 19, 3},
      {{"N2", kValueNumericField, 0, 2, 1}, 'N', 2, 0},
      {{"N3", kValueNumericField, 0, 5, 4}, 'N', 5, 3},
      {{"N4", kValueNumericField, 0, 20, 0}, 'N', 19, 0},
      {{"N5", kValueNumericField, 0, 0, 0}, 'N', 1, 0},
      {{"D1", kValueDayNumber, 0, 3, 0}, 'V', 3, 0},
      {{"D2", kValueDayNumber, 0, 8, 0}, 'D', 8, 0},
      {{"D3", kValueDayNumber, 0, 4, 0}, 'D', 8, 0},
      {{"L1", kValueLogical, 0, 9, 0}, 'L', 1, 0},
      {{"C1", kValueText, 0, 30, 4}, 'C', 30, 0},
      {{"C2", kValueText, 0, 0, 0}, 'C', 1, 0},
      {{"C3", kValueText, 0, 0x8005, 0}, 'C', 32767, 0},
      {{"M1", kValueMemoText, 0, 0, 0}, 'M', 10, 0},
      {{"I1", 0, 'I', 0, 0}, 'V', 4, 0},
      {{"I2", 0, 'i', 9, 0}, 'V', 4, 0},
      {{"V1", 0, 'V', 10, 0}, 'V', 16, 0},
      {{"V2", 0, 'v', 4, 0}, 'V', 10, 0},
      {{"F1", 0, 'F', 7, 2}, 'F', 7, 2},
      {{"C4", 0, 'c', 12, 0}, 'C', 12, 0},
  };
  WORKAREA* wa = newTable("MAP");
  ASSERT_NE(wa, nullptr);
  // The extent equals the number of cases, so a field that took more than one slot would make a
  // later add fail.
  ASSERT_EQ(m().dbfSetFieldExtent(wa, static_cast<std::int16_t>(std::size(cases))), 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].asked.name);
    ASSERT_EQ(add(wa, cases[i].asked), 0);
    // Fields are entered in the order they are added, so case i is entry i.
    const FieldEntry& entry = wa->dbfArea->fieldTable[i];
    EXPECT_STREQ(entry.name, cases[i].asked.name);
    EXPECT_EQ(+entry.type, cases[i].type);
    EXPECT_EQ(+entry.length, cases[i].length);
    EXPECT_EQ(+entry.decimals, cases[i].decimals);
  }
  EXPECT_EQ(+wa->dbfArea->fieldCount, static_cast<int>(std::size(cases)));
  EXPECT_TRUE(errorCodes().empty());
}

TEST_F(TableCreationTest, AddFieldAnswersZeroOrTheKindOfFailure) {
  DBFIELDINFO good{"GOOD", kValueText, 0, 5, 0};
  // A missing area gets answer 1 and a report, the same as an area on which dbfNew was not called.
  EXPECT_EQ(m().dbfAddField(nullptr, &good), 1);
  WORKAREA* bare = newArea();
  EXPECT_EQ(m().dbfAddField(bare, &good), 1) << "an area that had no dbfNew";
  EXPECT_EQ(takeErrorCodes(), (std::vector<std::uint16_t>{kFieldAddToExisting, kFieldAddToExisting}));

  WORKAREA* wa = newTable("ADD");
  ASSERT_NE(wa, nullptr);
  // Until an extent is set there is no room for any field, so even a valid one is refused.
  EXPECT_EQ(m().dbfAddField(wa, &good), 1) << "no extent yet";
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFieldExtentExceeded});
  ASSERT_EQ(m().dbfSetFieldExtent(wa, 2), 1);
  // The extent is 2. The four bad definitions must not use up a slot, or A_LONGER_NAME and SECOND
  // would no longer fit. THIRD is valid in itself and fails only because both slots are taken.
  const struct {
    Definition field;
    std::uint16_t result;
    std::vector<std::uint16_t> reports;
  } cases[] = {
      {{"BAD NAME", kValueText, 0, 5, 0}, 1, {kFieldNameInvalid}},
      {{"", kValueText, 0, 5, 0}, 1, {kFieldNameInvalid}},
      {{"ODD", 77, 0, 5, 0}, 1, {kCreationError}},
      {{"ODDLETTER", 0, 'Q', 5, 0}, 1, {kCreationError}},
      {{"A_LONGER_NAME", kValueText, 0, 5, 0}, 0, {}},
      {{"SECOND", kValueLogical, 0, 1, 0}, 0, {}},
      {{"THIRD", kValueLogical, 0, 1, 0}, 1, {kFieldExtentExceeded}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field.name);
    EXPECT_EQ(add(wa, c.field), c.result);
    EXPECT_EQ(takeErrorCodes(), c.reports);
  }
  EXPECT_STREQ(wa->dbfArea->fieldTable[0].name, "A_LONGER_N") << "names are cut to 10 characters";
  ASSERT_EQ(m().dbfCreate(wa), 1);
  // Answer 2 sets an open table apart from the other failures, which give 1, although the report
  // is the same as for an area without dbfNew.
  EXPECT_EQ(m().dbfAddField(wa, &good), 2) << "the table is open now";
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFieldAddToExisting});
  // A second dbfCreate on the same area is refused with a report.
  EXPECT_EQ(m().dbfCreate(wa), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kCreationError});
}

// Covers text, numeric, date, logical and memo fields. WIDE is longer than 255 so that its length
// does not fit in one descriptor byte.
const std::vector<Definition> kSixFields = {{"NAME", kValueText, 0, 12, 0},   {"QTY", kValueNumericField, 0, 7, 2},
                                            {"WHEN", kValueDayNumber, 0, 8, 0}, {"OK", kValueLogical, 0, 1, 0},
                                            {"NOTE", kValueMemoText, 0, 10, 0}, {"WIDE", kValueText, 0, 300, 0}};

TEST_F(TableCreationTest, CreateWritesTheHeaderTheFieldsAndAnEmptyMemoFile) {
  WORKAREA* wa = createTable("NEW", kSixFields);
  ASSERT_NE(wa, nullptr) << ::testing::PrintToString(errorCodes());
  EXPECT_EQ(recCount(wa), 0);
  EXPECT_TRUE(eof(wa));
  ASSERT_TRUE(closeTable(wa));  // an exclusive file cannot be read beside its table everywhere

  std::vector<std::uint8_t> file = readFileBytes(path("NEW.DBF"));
  // A 32-byte header start, six descriptors of 32 bytes and one terminator byte make 225.
  const std::size_t headerLength = 32 * 6 + 33;
  ASSERT_EQ(file.size(), headerLength + 1) << "the header and the end-of-file byte";
  platform::LocalTime today = platform::localTime();
  // 0xF5 marks a table with a memo file, which the NOTE field calls for; a table without one
  // starts with 0x03.
  EXPECT_EQ(file[0], 0xF5);
  EXPECT_EQ(file[1], today.year - 1900);
  EXPECT_EQ(file[2], today.month);
  EXPECT_EQ(file[3], today.day);
  EXPECT_EQ(file[4] | file[5] | file[6] | file[7], 0);
  EXPECT_EQ(file[8] | (file[9] << 8), static_cast<int>(headerLength));
  // The field lengths plus the delete flag: 339 bytes.
  EXPECT_EQ(file[10] | (file[11] << 8), 1 + 12 + 7 + 8 + 1 + 10 + 300);
  const struct {
    const char* name;
    char type;
    int length, decimals;
  } descriptors[] = {{"NAME", 'C', 12, 0}, {"QTY", 'N', 7, 2},   {"WHEN", 'D', 8, 0},
                     {"OK", 'L', 1, 0},    {"NOTE", 'M', 10, 0}, {"WIDE", 'C', 300 & 0xFF, 300 >> 8}};
  // Descriptors follow the header's first 32 bytes. In each, the name is at 0, the type at 11, the
  // length at 16 and the decimals at 17.
  for (std::size_t i = 0; i < std::size(descriptors); ++i) {
    const std::uint8_t* d = file.data() + 32 + 32 * i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d)), descriptors[i].name);
    EXPECT_EQ(d[11], descriptors[i].type);
    EXPECT_EQ(d[16], descriptors[i].length);
    EXPECT_EQ(d[17], descriptors[i].decimals);
  }
  // 0x0D closes the list of descriptors as the header's last byte. With no records, the
  // end-of-file byte 0x1A comes straight after it.
  EXPECT_EQ(file[headerLength - 1], 0x0D);
  EXPECT_EQ(file[headerLength], 0x1A);

  std::vector<std::uint8_t> memo = readFileBytes(path("NEW.FPT"));
  ASSERT_EQ(memo.size(), 512u);
  // The 512-byte memo header takes up eight blocks of 64 bytes, numbered 0 to 7, so block 8 is the
  // first free one.
  EXPECT_EQ(memoNextFree(memo), 8u);
  EXPECT_EQ(memoBlockSize(memo), 64u);
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

TEST_F(TableCreationTest, TheCreatedTableIsOpenAsIfOpened) {
  WORKAREA* wa = createTable("USED", kSixFields);
  ASSERT_NE(wa, nullptr) << ::testing::PrintToString(errorCodes());
  EXPECT_EQ(recCount(wa), 0);
  EXPECT_TRUE(eof(wa));
  // A creation leaves the table open for exclusive use.
  EXPECT_EQ(+wa->dbfArea->shared, 0);
  ASSERT_EQ(m().dbfAppend(wa, 0), 1);
  std::string name = "first";
  VALUE text{};
  // The text value leaves its length at 0 and still stores "first", while the memo value below
  // gives its length.
  text.type = kValueText;
  text.payload.pointer = name.data();
  ASSERT_EQ(m().dbfPutValue(wa, 1, &text), 1);
  std::string note = "a memo of the new table";
  VALUE memoText{};
  memoText.type = kValueMemoText;
  memoText.length = static_cast<std::uint16_t>(note.size());
  memoText.payload.pointer = note.data();
  ASSERT_EQ(m().dbfPutValue(wa, 5, &memoText), 1);
  ASSERT_TRUE(closeTable(wa));

  // Opening the table afresh shows that the values reached both files and were not just held by
  // the creating area.
  WORKAREA* again = openTable("USED");
  ASSERT_NE(again, nullptr) << ::testing::PrintToString(errorCodes());
  EXPECT_EQ(recCount(again), 1);
  ASSERT_EQ(m().dbfGo(again, 1), 1);
  // Skips the delete flag; the text is padded with blanks to the field's 12 characters.
  EXPECT_EQ(recordBytes(again).substr(1, 12), "first       ");
  VALUE back{};
  back.type = kValueMemoText;
  ASSERT_EQ(m().dbfGetValue(again, 5, &back), 1);
  ASSERT_NE(back.payload.pointer, nullptr);
  EXPECT_STREQ(static_cast<const char*>(back.payload.pointer), note.c_str());
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

TEST_F(TableCreationTest, OnlyMemoAndLongVariableFieldsGetAMemoFile) {
  // What counts is the stored field. 'I' and the 3-byte day number become 'V' fields of 4 and 3
  // bytes, which need no memo file. The 'V' asked with length 4 is stored with 10 and does need
  // one.
  const struct {
    const char* table;
    Definition field;
    bool memo;
  } cases[] = {
      {"PLAIN", {"N", kValueNumericField, 0, 5, 0}, false},
      {"INT4", {"I", 0, 'I', 0, 0}, false},
      {"DATE3", {"D", kValueDayNumber, 0, 3, 0}, false},
      {"VAR10", {"V", 0, 'V', 4, 0}, true},
      {"MEMO", {"M", kValueMemoText, 0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    WORKAREA* wa = createTable(c.table, {c.field});
    ASSERT_NE(wa, nullptr);
    ASSERT_TRUE(closeTable(wa));
    std::vector<std::uint8_t> file = readFileBytes(path(std::string(c.table) + ".DBF"));
    ASSERT_FALSE(file.empty());
    // The first header byte and the presence of the .FPT file have to agree.
    EXPECT_EQ(file[0], c.memo ? 0xF5 : 0x03);
    EXPECT_EQ(std::filesystem::exists(path(std::string(c.table) + ".FPT")), c.memo);
  }
}

TEST_F(TableCreationTest, TheNewMemoFileFollowsTheTasksBlockSize) {
  const struct {
    std::uint16_t blockSize;
    // The next free block is the first one past the 512-byte header: 512 / 32 = 16, and 1 for
    // blocks of 512 bytes or more. A block size of 0 falls back to 64. The file is 512 bytes long
    // in all cases, even when a block is larger.
    std::uint32_t stored, nextFree;
  } cases[] = {{64, 64, 8}, {32, 32, 16}, {512, 512, 1}, {1024, 1024, 1}, {0, 64, 8}};
  // The setting belongs to the task, so it is put back after the loop.
  std::uint16_t saved = task().context().memoBlockSize;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blockSize);
    task().context().memoBlockSize = c.blockSize;
    std::string name = "B" + std::to_string(c.blockSize);
    ASSERT_NE(createTable(name, {{"M", kValueMemoText, 0, 0, 0}}), nullptr);
    std::vector<std::uint8_t> memo = readFileBytes(path(name + ".FPT"));
    ASSERT_EQ(memo.size(), 512u);
    EXPECT_EQ(memoBlockSize(memo), c.stored);
    EXPECT_EQ(memoNextFree(memo), c.nextFree);
  }
  task().context().memoBlockSize = saved;
}

TEST_F(TableCreationTest, FailedCreationsGiveTheAreaUp) {
  std::size_t blocksBefore = host::Engine::liveBlocks();
  // "Name" and "NAME" clash because case does not matter, and the report names the field. The
  // second case needs 1 + 32000 + 733 = 32734 bytes with the delete flag, one more than a record
  // may have.
  const struct {
    const char* name;
    std::vector<Definition> fields;
    std::uint16_t report;
    std::string argument;
  } cases[] = {
      {"duplicate names", {{"Name", kValueText, 0, 5, 0}, {"QTY", kValueLogical, 0, 1, 0}, {"NAME", kValueText, 0, 3, 0}},
       kFieldNameDuplicated, "NAME"},
      {"record too long", {{"A", kValueText, 0, 32000, 0}, {"B", kValueText, 0, 733, 0}}, kRecordLengthTooLong, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WORKAREA* wa = newTable("FAIL");
    ASSERT_NE(wa, nullptr);
    // Taken before dbfCreate, because the failure frees the area and wa must not be used
    // afterwards.
    std::uint16_t number = wa->areaNumber;
    ASSERT_EQ(m().dbfSetFieldExtent(wa, static_cast<std::int16_t>(c.fields.size())), 1);
    // The adds succeed even for the duplicate name and the excess length; both are found only by
    // dbfCreate.
    for (const Definition& d : c.fields) ASSERT_EQ(add(wa, d), 0);
    EXPECT_EQ(m().dbfCreate(wa), 0);
    ASSERT_EQ(task().errors().size(), 1u);
    EXPECT_EQ(task().errors()[0].code, c.report);
    EXPECT_EQ(task().errors()[0].argument, c.argument);
    task().clearErrors();
    EXPECT_EQ(task().workArea(number), nullptr) << "the work area was released";
    EXPECT_EQ(+task().context().currentArea, 0);
    // The failure must leave no partly made table on disk.
    EXPECT_FALSE(std::filesystem::exists(path("FAIL.DBF")));
  }
  EXPECT_EQ(host::Engine::liveBlocks(), blocksBefore) << "nothing of the areas is left";

  // The longest record that fits.
  WORKAREA* wa = createTable("LONGEST", {{"A", kValueText, 0, 32000, 0}, {"B", kValueText, 0, 732, 0}});
  ASSERT_NE(wa, nullptr) << ::testing::PrintToString(errorCodes());
  // 1 + 32000 + 732 = 32733 bytes, the limit itself.
  EXPECT_EQ(+wa->dbfArea->recordLength, 32733);
}

TEST_F(TableCreationTest, NewChecksTheAliasAndReleaseFreesTheArea) {
  EXPECT_EQ(newTable("X", "bad alias"), nullptr);
  // The failed call also clears the area number in the caller's info.
  EXPECT_EQ(areaNumber_, 0);
  ASSERT_EQ(task().errors().size(), 1u);
  EXPECT_EQ(task().errors()[0].code, kAliasInvalid);
  EXPECT_FALSE(task().errors()[0].hasArgument) << "the code alone";
  task().clearErrors();

  DbfBuilder().field("A", 'C', 1).write(path("OPEN.DBF"));
  WORKAREA* open = openTable("OPEN", "TAKEN");
  ASSERT_NE(open, nullptr);
  // The alias in use is TAKEN, so the comparison ignores case.
  EXPECT_EQ(newTable("Y", "taken"), nullptr);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kAliasDuplicate});

  // Counted with the OPEN table already there, so the later comparison covers only the area made
  // next.
  std::size_t blocksBefore = host::Engine::liveBlocks();
  WORKAREA* wa = newTable("fresh", "A_VERY_LONG_ALIAS");
  ASSERT_NE(wa, nullptr);
  // Aliases are cut to 10 characters, like field names.
  EXPECT_STREQ(wa->dbfArea->alias, "A_VERY_LON");
  std::string tablePath = wa->dbfArea->tablePath;
  // Linux keeps the name's case; Windows keeps names in upper case.
  EXPECT_TRUE(tablePath.ends_with("/fresh.dbf") || tablePath.ends_with("/FRESH.DBF")) << tablePath;
  EXPECT_EQ(+task().context().currentArea, +wa->areaNumber);
  std::uint16_t number = wa->areaNumber;
  // Sets an extent without adding fields, so the release also has to give back what was set aside
  // for them.
  ASSERT_EQ(m().dbfSetFieldExtent(wa, 3), 1);
  EXPECT_EQ(m().dbfRelease(wa), 1);
  EXPECT_EQ(task().workArea(number), nullptr);
  EXPECT_EQ(+task().context().currentArea, 0);
  EXPECT_EQ(host::Engine::liveBlocks(), blocksBefore) << "the area, its result value and the driver's records are gone";

  // An area with an open table is left alone.
  EXPECT_EQ(m().dbfRelease(open), 1);
  EXPECT_NE(+open->dbfArea, nullptr);
  EXPECT_EQ(recCount(open), 0);
  EXPECT_TRUE(errorCodes().empty());
}

}  // namespace
}  // namespace qf::test
