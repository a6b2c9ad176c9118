// Reading memo values: files written by another program, the text length
// limit, soft line breaks, OEM text and re-wrapping, and damaged files.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "memo/memo_fixture.h"
#include "res/messages.h"

namespace qf::test {
namespace {

using MemoReadTest = MemoTest;

// One record for each kind of value, plus an empty text and a record without a block, all read
// through one open table. Small blocks make the first text span several: 8 header bytes and 58 of
// text are 66, which needs three blocks of 32.
TEST_F(MemoReadTest, ReadsAMemoFileAnotherProgramWrote) {
  MemoBuilder memo(32);
  memo.headerNote("written elsewhere; not a value");
  std::uint32_t text = memo.text("A text that spans more than one block of thirty-two bytes.");
  std::uint32_t picture = memo.picture(bitmapFile('\x80'));
  // The length is given because the contents include a 00 byte, where a plain literal would end.
  std::string blobBytes("@binary\0data\xff", 13);
  std::uint32_t blob = memo.blob(blobBytes);
  std::uint32_t empty = memo.text("");
  std::uint32_t last = memo.text("the last value, not padded");
  writeMemoTable({text, picture, blob, empty, last, 0}, memo);
  std::vector<std::uint8_t> file = memoBytes();
  // Checks the test data itself: 8 bytes of block header and 26 of text, with no padding behind
  // them. The read of the last value therefore has to accept a file that stops inside a block.
  ASSERT_EQ(file.size(), last * 32u + 8 + 26) << "the file ends where the last value does";

  WORKAREA* wa = openMemoTable();
  ASSERT_NE(wa, nullptr) << ::testing::PrintToString(errorCodes());
  struct Expect {
    std::uint16_t type;
    std::uint32_t memoLength;
    std::optional<std::string> text;
  };
  // Rows four and six differ only in the text: an empty memo gives "" while a record with block 0
  // gives nothing, though both answer the type request with length 0. The picture and the blob
  // give no text, and the check at the end of the test requires that refusal to be silent.
  const Expect expected[] = {
      {kValueMemoText, 58, "A text that spans more than one block of thirty-two bytes."},
      {kValuePicture, static_cast<std::uint32_t>(bitmapFile('\x80').size()), std::nullopt},
      {kValueBlob, 13, std::nullopt},
      {kValueMemoText, 0, ""},
      {kValueMemoText, 26, "the last value, not padded"},
      {kValueMemoText, 0, std::nullopt},
  };
  for (std::uint32_t record = 1; record <= 6; ++record) {
    SCOPED_TRACE(record);
    ASSERT_EQ(m().dbfGo(wa, record), 1);
    const Expect& e = expected[record - 1];
    VALUE type = typeOf(wa);
    EXPECT_EQ(+type.type, e.type);
    EXPECT_EQ(+type.memoLength, e.memoLength);
    EXPECT_EQ(memoText(wa), e.text);
  }
  ASSERT_EQ(m().dbfGo(wa, 3), 1);
  EXPECT_EQ(blobContents(wa), blobBytes);
  ASSERT_EQ(m().dbfGo(wa, 2), 1);
  EXPECT_EQ(blobContents(wa), bitmapFile('\x80')) << "a picture's contents are its bitmap file";
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

// Only a whole marker, its text and both check bytes, makes a value binary;
// a text may begin with "@" or with a marker's text and stays a text.
TEST_F(MemoReadTest, TextsBeginningWithAtAreTexts) {
  // Lengths are explicit where a text holds 00 bytes. The 33 of the last one takes in the
  // literal's own closing 00, so that text also ends in a 00 byte.
  const std::string texts[] = {
      "@hello",
      "@",
      "@R_BLOB@ is how a blob begins",
      std::string("@QORPIC@\0\x1A\x0B no second check byte", 33),
  };
  MemoBuilder memo(32);
  std::vector<std::uint32_t> blocks;
  for (const std::string& text : texts) blocks.push_back(memo.text(text));
  // The reverse case: the contents look like the first text, yet the value must be a blob because
  // it was stored with a marker.
  std::string blobBytes = "@hello in a blob";
  blocks.push_back(memo.blob(blobBytes));
  writeMemoTable(blocks, memo);
  WORKAREA* wa = openMemoTable();
  ASSERT_NE(wa, nullptr) << ::testing::PrintToString(errorCodes());
  // Covers the texts only; the blob is the record after them and is checked below the loop.
  for (std::uint32_t record = 1; record <= std::size(texts); ++record) {
    const std::string& text = texts[record - 1];
    SCOPED_TRACE(text);
    ASSERT_EQ(m().dbfGo(wa, record), 1);
    VALUE type = typeOf(wa);
    EXPECT_EQ(+type.type, kValueMemoText);
    EXPECT_EQ(+type.memoLength, text.size());
    EXPECT_EQ(memoText(wa), text) << "whole, 00 bytes included";
    EXPECT_EQ(blobContents(wa), text) << "its bytes, as a host reads any value";
  }
  ASSERT_EQ(m().dbfGo(wa, static_cast<std::uint32_t>(blocks.size())), 1);
  EXPECT_EQ(+typeOf(wa).type, kValueBlob);
  EXPECT_EQ(blobContents(wa), blobBytes);
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

TEST_F(MemoReadTest, TextsUpTo65518BytesRead) {
  MemoBuilder memo;
  // Different first and last bytes reveal a copy that is shifted or cut, which a run of equal
  // characters would hide.
  std::string longest(65518, 'x');
  longest[0] = 'a';
  longest[65517] = 'z';
  std::uint32_t fits = memo.text(longest);
  // One byte more, 65519 in all, must give the report and no text, not a shortened one.
  std::uint32_t tooLong = memo.text(longest + "!");
  writeMemoTable({fits, tooLong}, memo);
  WORKAREA* wa = openMemoTable();
  ASSERT_NE(wa, nullptr);
  m().dbfGo(wa, 1);
  EXPECT_EQ(memoText(wa), longest);
  EXPECT_TRUE(takeErrorCodes().empty());
  m().dbfGo(wa, 2);
  EXPECT_EQ(memoText(wa), std::nullopt);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kMemoTooLong});
}

// A text was cut at its first 00 byte: the host had no length to go by.
TEST_F(MemoReadTest, TextsHoldingZeroBytesReadWhole) {
  MemoBuilder memo;
  const std::string texts[] = {std::string("before\0after", 12), std::string("\0", 1), std::string("end\0\0", 5)};
  std::vector<std::uint32_t> blocks;
  for (const std::string& text : texts) blocks.push_back(memo.text(text));
  writeMemoTable(blocks, memo);
  WORKAREA* wa = openMemoTable();
  ASSERT_NE(wa, nullptr);
  for (std::uint32_t record = 1; record <= 3; ++record) {
    SCOPED_TRACE(record);
    ASSERT_EQ(m().dbfGo(wa, record), 1);
    EXPECT_EQ(memoText(wa), texts[record - 1]);
    // The longest text has 12 bytes, so width 20 adds no line break; this shows that the wrapping
    // path also goes by the length and does not stop at a 00 byte.
    EXPECT_EQ(memoText(wa, kNote, 20), texts[record - 1]) << "re-wrapped at a width";
  }
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  // The write must carry its length too: all 8 bytes come back, including the 4 behind the 00.
  ASSERT_EQ(putMemoText(wa, std::string("new\0text", 8)), 1);
  EXPECT_EQ(memoText(wa), std::string("new\0text", 8));
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

TEST_F(MemoReadTest, SoftBreaksOemTextAndWidths) {
  struct Case {
    const char* name;
    // Some literals below are split after a hex escape, because a following letter such as "b" or
    // "e" would be taken as another hex digit.
    std::string stored;
    bool oem;
    std::uint16_t width;
    std::string expected;
  };
  // Width 9 leaves 19 characters on one line, while width 10 wraps. At width 10 "the quick " fills
  // the line, the break goes after its last blank and that blank is dropped. A run without blanks
  // is cut after 9 characters, so "cdefghijklmnop" becomes "cdefghijk" and "lmnop", counted afresh
  // after the carriage return. In the last case the soft breaks become blanks first, which lets
  // "aaaa" and "bbbb" share a line.
  const Case cases[] = {
      {"soft breaks become blanks", "one\x8D\ntwo\x8D\nthree", false, 0, "one two three"},
      {"a lone 0x8D stays", "a\x8D" "b\x8D", false, 0, "a\x8D" "b\x8D"},
      {"OEM text becomes Windows text", "gr\x81\xE1" "e", true, 0, "gr\xFC\xDF" "e"},
      {"width 9 does not wrap", "the quick brown fox", false, 9, "the quick brown fox"},
      {"cut after the last blank", "the quick brown fox jumps", false, 10, "the quick\r\nbrown fox\r\njumps"},
      {"a carriage return ends a line", "ab\r\ncdefghijklmnop", false, 10, "ab\r\ncdefghijk\r\nlmnop"},
      {"soft breaks before wrapping", "aaaa\x8D\nbbbb\x8D\ncccc", false, 10, "aaaa bbbb\r\ncccc"},
  };
  MemoBuilder memo;
  std::vector<std::uint32_t> blocks;
  for (const Case& c : cases) blocks.push_back(memo.text(c.stored));
  writeMemoTable(blocks, memo);
  WORKAREA* wa = openMemoTable();
  ASSERT_NE(wa, nullptr);
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(m().dbfGo(wa, i + 1), 1);
    // Set for every case, to 0 as well as 1, because all cases share one open table and the OEM
    // setting would otherwise carry over to the next read.
    wa->dbfArea->oemKeys = c.oem ? 1 : 0;
    EXPECT_EQ(memoText(wa, kNote, c.width), c.expected);
  }
  EXPECT_TRUE(errorCodes().empty());
}

// What a damaged memo file does to a read: the report, and no value. Each
// case runs every memo read a host has (type, text, blob contents).
TEST_F(MemoReadTest, DamagedValuesAreReportedAndNeverReadPastTheFile) {
  struct Case {
    const char* name;
    std::function<std::uint32_t(MemoBuilder&)> build;   // the block the record holds
    // Only the text read has its reports compared; those of the type and contents reads are
    // discarded at the end of the case.
    std::vector<std::uint16_t> textReports;             // of the text read
    std::optional<std::string> text;
  };
  // Each builder leaves one thing inconsistent. In the cut header case 8 + 60 = 68 bytes are
  // written, so the following 64-byte block has only 4 of the 8 bytes a block header needs.
  // Lengths near 4 GB catch sums that wrap in 32 bits: 0xFFFFFFF0 plus a position of 16 is 0,
  // which would seem to lie inside the file. The blob case claims 11 bytes where 10 exist. An
  // absent value gives nothing but is no damage, so it expects no report, and the last case is a
  // readable one.
  const Case cases[] = {
      {"block beyond the file", [](MemoBuilder& b) { b.text("x"); return 4000u; }, {kMemoRead}, std::nullopt},
      {"block header cut by the end of the file",
       [](MemoBuilder& b) { return b.text(std::string(60, 'y')) + 1; },  // 4 bytes of it are in the file
       {kMemoRead}, std::nullopt},
      {"length beyond the file", [](MemoBuilder& b) { return b.value("short", 1, 1000); }, {kMemoRead}, std::nullopt},
      {"length near 4 GB", [](MemoBuilder& b) { return b.value("short", 1, 0xFFFFFFF0u); }, {kMemoRead}, std::nullopt},
      {"marker length past the value",
       [](MemoBuilder& b) { return b.blob("0123456789", 11); }, {kMemoRead}, std::nullopt},
      {"picture marker length near 4 GB",
       [](MemoBuilder& b) { return b.picture("0123456789", 0xFFFFFFFFu); }, {kMemoRead}, std::nullopt},
      {"value marked absent", [](MemoBuilder& b) { return b.value("gone", 0x80000001u); }, {}, std::nullopt},
      {"block size 0 counts as 64",
       [](MemoBuilder& b) {
         b.storedBlockSize(0);
         return b.text("laid out in 64-byte blocks");
       },
       {}, "laid out in 64-byte blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoBuilder memo(64);
    std::uint32_t block = c.build(memo);
    writeMemoTable({block}, memo);
    WORKAREA* wa = openMemoTable();
    ASSERT_NE(wa, nullptr);
    ASSERT_EQ(m().dbfGo(wa, 1), 1);
    // Drops whatever the open and the positioning recorded, so that the comparison below sees the
    // text read alone.
    takeErrorCodes();
    EXPECT_EQ(memoText(wa), c.text);
    EXPECT_EQ(takeErrorCodes(), c.textReports);
    VALUE type = typeOf(wa);
    EXPECT_EQ(+type.type, kValueMemoText);
    // Without a text the length must be set to 0; typeOf presets another number, so an untouched
    // field fails here.
    EXPECT_EQ(+type.memoLength, c.text ? c.text->size() : 0u);
    std::optional<std::string> contents = blobContents(wa);
    EXPECT_EQ(contents, c.text);
    EXPECT_TRUE(closeTable(wa));
    takeErrorCodes();
  }
}

// The table opens without its memos, and says so once, at the open: a notice
// 1800 that names the memo file and why. Reads then find no memo, quietly;
// a write fails.
TEST_F(MemoReadTest, AnUnusableMemoFileLeavesTheTableUsableAndIsReportedAtTheOpen) {
  MemoBuilder memo;
  std::uint32_t block = memo.text("gone with the file");
  struct Case {
    const char* what;
    // No value and an empty vector are different cases: the first removes the file, the second
    // leaves one of zero bytes.
    std::optional<std::vector<std::uint8_t>> bytes;  // none: no memo file
    const char* why;
  };
  // The file of 5 bytes ends before its block size is complete. In the last case the final four
  // bytes, high byte first, are 0x00010000 = 65536, one more than 16 bits can hold.
  const Case cases[] = {
      {"no memo file", std::nullopt, "missing"},
      {"an empty memo file", std::vector<std::uint8_t>{}, "empty"},
      {"a memo file of 5 bytes", std::vector<std::uint8_t>{0, 0, 0, 8, 0}, "shorter than its header"},
      {"a block size above 65535", std::vector<std::uint8_t>{0, 0, 0, 8, 0, 1, 0, 0}, "damaged: no block size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Writes a good pair afresh for each case, so the memo file replaced or removed next is the
    // only thing wrong.
    writeMemoTable({block}, memo);
    if (c.bytes) writeFileBytes(path("MEMO.FPT"), *c.bytes);
    else std::remove(path("MEMO.FPT").c_str());
    takeErrorCodes();
    WORKAREA* wa = openMemoTable();
    ASSERT_NE(wa, nullptr) << ::testing::PrintToString(errorCodes());
    // Fatal, because the lines below index the first error, and because the notice must come
    // exactly once.
    ASSERT_EQ(task().errors().size(), 1u);
    EXPECT_EQ(task().errors()[0].code, kFileOpen);
    std::string message = task().errors()[0].message;
    EXPECT_NE(message.find("MEMO.FPT (" + std::string(c.why) + ": memo fields are unavailable)."), std::string::npos)
        << message;
    takeErrorCodes();
    ASSERT_EQ(m().dbfGo(wa, 1), 1);
    EXPECT_EQ(memoText(wa), std::nullopt);
    EXPECT_EQ(+typeOf(wa).type, kValueMemoText);
    EXPECT_TRUE(takeErrorCodes().empty());
    EXPECT_EQ(putMemoText(wa, "new"), 0);
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kMemoWrite});
    EXPECT_TRUE(closeTable(wa));
    // The case without a memo file has no bytes to compare.
    if (c.bytes) {
      EXPECT_EQ(memoBytes(), *c.bytes) << "the file is left as it was";
    }
  }
  // A good memo file opens without a word.
  writeMemoTable({block}, memo);
  WORKAREA* wa = openMemoTable();
  ASSERT_NE(wa, nullptr);
  EXPECT_TRUE(takeErrorCodes().empty());
  EXPECT_TRUE(closeTable(wa));
  // A read-only memo file beside a table opened for writing; an account that
  // may write any file (root) cannot show it.
  namespace fs = std::filesystem;
  fs::permissions(path("MEMO.FPT"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // This mode asks for write access without creating or emptying the file. If it succeeds, the
  // permissions do not bind this account and the read-only check is skipped.
  std::FILE* probe = std::fopen(path("MEMO.FPT").c_str(), "r+b");
  if (probe != nullptr) {
    std::fclose(probe);
  } else {
    wa = openMemoTable();
    ASSERT_NE(wa, nullptr);
    ASSERT_EQ(task().errors().size(), 1u);
    EXPECT_NE(task().errors()[0].message.find("(read-only: memo fields are unavailable)"), std::string::npos)
        << task().errors()[0].message;
    takeErrorCodes();
    EXPECT_TRUE(closeTable(wa));
  }
  // Gives write permission back, so the file can be replaced or removed afterwards.
  fs::permissions(path("MEMO.FPT"), fs::perms::owner_all);
}

TEST_F(MemoReadTest, MemoRequestsOnOtherFieldsReport3600) {
  MemoBuilder memo;
  writeMemoTable({memo.text("t")}, memo);
  WORKAREA* wa = openMemoTable();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  // Field 1 is the numeric ID, so every one of these memo requests has the wrong field. The result
  // is 1 even then, which means a caller can tell the refusal only by the recorded code.
  for (std::uint16_t type : {kValueMemoText, kValuePicture, kValueBlobContents}) {
    SCOPED_TRACE(type);
    char buffer[32] = "untouched";
    VALUE value{};
    value.type = type;
    value.payload.pointer = buffer;
    EXPECT_EQ(m().dbfGetValue(wa, 1, &value), 1) << "reports still give 1";
    EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kMemoFieldRequired});
  }
  // A text memo is no picture and no blob.
  VALUE picture{};
  // On the memo field itself the complaint is about the kind of value, so a different code is
  // expected than for a field that is no memo.
  picture.type = kValuePicture;
  EXPECT_EQ(m().dbfGetValue(wa, kNote, &picture), 1);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kBitmapRequired});
  // But its contents can be read as a blob's.
  EXPECT_EQ(blobContents(wa), "t");
}

}  // namespace
}  // namespace qf::test
