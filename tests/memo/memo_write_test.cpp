// Writing memo values: the blocks a value takes, rewriting in place, growth
// from the next-free word, and binary values with their markers.
#include <cstdlib>
#include <cstring>
#include <map>

#include "memo/memo_fixture.h"
#include "res/messages.h"

namespace qf::test {
namespace {

using MemoWriteTest = MemoTest;

// Builds text with a period of 26 letters whose start depends on the seed: 'a' is 97, 97 % 26 is
// 19, so that seed starts at 't' and 'b' starts at 'u'. Two seeds less than 26 apart differ at
// every position, so bytes of one value showing up in another cannot pass a comparison.
std::string patterned(std::size_t length, char seed) {
  std::string text(length, ' ');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (seed + i) % 26);
  return text;
}

// The lengths sit on both sides of a block boundary. A stored value has 8 bytes in front of its
// text, so with 64-byte blocks 56 + 8 = 64 fills one block and 57 + 8 = 65 needs two; likewise 120
// + 8 = 128 takes two and 121 + 8 = 129 takes three.
TEST_F(MemoWriteTest, ANewValueTakesTheBlocksItsLengthNeeds) {
  const struct {
    std::size_t length;
    std::uint32_t blocks;
  } cases[] = {{1, 1}, {56, 1}, {57, 2}, {120, 2}, {121, 3}};
  writeMemoTable(std::vector<std::uint32_t>(std::size(cases), 0), MemoBuilder(64));
  WORKAREA* wa = openMemoTable(true);  // shared: every write is on disk at once
  ASSERT_NE(wa, nullptr);
  std::vector<std::uint32_t> first;
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].length);
    ASSERT_EQ(m().dbfGo(wa, i + 1), 1);
    // Read before the put, because it serves twice: as the base for counting the blocks taken and
    // as the block number the record is expected to hold afterwards.
    std::uint32_t before = memoNextFree(memoBytes());
    ASSERT_EQ(putMemoText(wa, patterned(cases[i].length, 'a')), 1);
    EXPECT_EQ(memoNextFree(memoBytes()) - before, cases[i].blocks);
    first.push_back(before);
  }
  ASSERT_EQ(m().dbfFlush(wa), 1);
  EXPECT_EQ(storedBlocks(), first) << "each value starts at the next-free block it found";
  EXPECT_TRUE(errorCodes().empty());
}

// Emptying changes the record, not the memo file: the ten-character block number becomes blanks,
// while the old text and the next-free word stay byte for byte as they were. The file comparisons
// wait until the table is closed.
TEST_F(MemoWriteTest, AnEmptyTextBlanksTheFieldAndLeavesTheBlocks) {
  MemoBuilder memo;
  std::uint32_t block = memo.text("about to be emptied");
  writeMemoTable({block}, memo);
  std::vector<std::uint8_t> before = memoBytes();
  WORKAREA* wa = openMemoTable();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  EXPECT_EQ(putMemoText(wa, ""), 1);
  EXPECT_EQ(+wa->dbfArea->recordHot, 1);
  EXPECT_EQ(recordBytes(wa).substr(5), std::string(10, ' '));
  EXPECT_EQ(memoText(wa), std::nullopt);
  EXPECT_TRUE(closeTable(wa));
  EXPECT_EQ(memoBytes(), before);
  EXPECT_EQ(storedBlocks(), std::vector<std::uint32_t>{0});
}

// Values of neighbouring records are overwritten, grown and shrunk; after
// every step every value is checked, through the driver and in the file.
TEST_F(MemoWriteTest, WritingNeverDamagesOtherValues) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    // A 32-byte block holds 24 bytes of text after the 8 in front, so small length changes below
    // cross block boundaries.
    MemoBuilder memo(32);
    std::map<std::uint32_t, std::string> model = {
        {1, "alpha"}, {2, patterned(40, 'b')}, {3, patterned(100, 'c')}, {4, "dee"}, {5, ""}, {6, "sixth value"}};
    std::vector<std::uint32_t> blocks;
    // The map iterates in record order, so the block of record r lands at index r - 1. An empty
    // text gets block 0, meaning no value; the blob pushed last becomes record 7, which the model
    // does not contain.
    for (auto& [record, text] : model) blocks.push_back(text.empty() ? 0 : memo.text(text));
    // The length is given explicitly because the contents start with a zero byte, which would
    // otherwise end the string at once.
    std::string blob = std::string("\0\x01@bin", 6) + patterned(50, 'z');
    blocks.push_back(memo.blob(blob));
    writeMemoTable(blocks, memo);
    WORKAREA* wa = openMemoTable(shared);
    ASSERT_NE(wa, nullptr);

    // Captures by reference, so it compares against the model and blob as they are at the time of
    // the call. It leaves the work area on record 7. A failed ASSERT here ends only the lambda,
    // not the test.
    auto checkAll = [&](const char* step) {
      SCOPED_TRACE(step);
      for (auto& [record, text] : model) {
        ASSERT_EQ(m().dbfGo(wa, record), 1);
        EXPECT_EQ(memoText(wa), text.empty() ? std::nullopt : std::optional<std::string>(text)) << record;
      }
      ASSERT_EQ(m().dbfGo(wa, 7), 1);
      EXPECT_EQ(blobContents(wa), blob);
      if (!shared) return;  // exclusive writes reach the disk at close
      std::vector<std::uint8_t> file = memoBytes();
      // No flush precedes this read; the walk above has by now moved off whichever record was
      // written last.
      std::vector<std::uint32_t> stored = storedBlocks();
      for (auto& [record, text] : model) {
        if (text.empty()) continue;
        EXPECT_EQ(memoValueAt(file, stored[record - 1], 32), text) << record;
      }
      EXPECT_EQ(memoValueAt(file, stored[6], 32), MemoBuilder::marker("@R_BLOB@", static_cast<std::uint32_t>(blob.size())) + blob);
    };
    // The model changes only after the driver accepted the value, so it keeps describing what the
    // table should hold.
    auto put = [&](std::uint32_t record, const std::string& text) {
      ASSERT_EQ(m().dbfGo(wa, record), 1);
      ASSERT_EQ(putMemoText(wa, text), 1);
      model[record] = text;
    };
    // Reads the number from the current record's bytes rather than from the file, so it also works
    // in exclusive mode before the close. A blank field gives 0. The call moves the work area to
    // the record asked for.
    auto blockOf = [&](std::uint32_t record) {
      m().dbfGo(wa, record);
      return static_cast<std::uint32_t>(std::atoi(recordBytes(wa).substr(5).c_str()));
    };

    std::uint32_t third = blockOf(3);
    put(3, patterned(100, 'q'));
    EXPECT_EQ(blockOf(3), third) << "the same length is rewritten in place";
    checkAll("same length");
    std::uint32_t second = blockOf(2);
    // 200 + 8 bytes need seven blocks where the 40-byte text had two, so it cannot stay without
    // running over record 3's value.
    put(2, patterned(200, 'r'));
    EXPECT_NE(blockOf(2), second) << "a longer value moves";
    checkAll("grown");
    put(4, "d");
    // 24 + 8 = 32 fills the single block of "alpha" exactly, the largest text that fits there.
    put(1, patterned(24, 's'));
    checkAll("shrunk and grown within its block");
    put(5, patterned(70, 't'));
    put(3, "short now");
    EXPECT_EQ(blockOf(3), third);
    checkAll("a first value and a shrink");
    put(6, "");
    put(2, patterned(33, 'u'));
    checkAll("emptied and rewritten");
    ASSERT_EQ(m().dbfGo(wa, 7), 1);
    // Set before the put because checkAll compares with this variable.
    blob = "smaller";
    ASSERT_EQ(putBlobContents(wa, blob), 1);
    checkAll("a smaller blob");
    EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
    EXPECT_TRUE(closeTable(wa));

    // After closing, the file holds exactly the model.
    std::vector<std::uint8_t> file = memoBytes();
    std::vector<std::uint32_t> stored = storedBlocks();
    for (auto& [record, text] : model) {
      if (text.empty()) EXPECT_EQ(stored[record - 1], 0u);
      else EXPECT_EQ(memoValueAt(file, stored[record - 1], 32), text) << record;
    }
    EXPECT_EQ(memoValueAt(file, stored[6], 32), MemoBuilder::marker("@R_BLOB@", 7) + blob);
  }
}

// The first value takes two 64-byte blocks (100 + 8 bytes) and the second one, so the first block
// really free is b + 1. The stale words 0 and 1 point into the file header, 8 and 9 into the first
// value. Whichever is found, the new text must go to b + 1 and the word must end at b + 2.
TEST_F(MemoWriteTest, AStaleNextFreeWordNeverHandsOutBlocksInUse) {
  for (std::uint32_t stale : {0u, 1u, 8u, 9u}) {
    SCOPED_TRACE(stale);
    MemoBuilder memo(64);
    std::uint32_t a = memo.text(patterned(100, 'a'));
    std::uint32_t b = memo.text(patterned(10, 'b'));
    // Only the header word is made wrong; both values and their blocks stay intact.
    memo.nextFree(stale);
    writeMemoTable({a, b, 0}, memo);
    WORKAREA* wa = openMemoTable(true);
    ASSERT_NE(wa, nullptr);
    ASSERT_EQ(m().dbfGo(wa, 3), 1);
    ASSERT_EQ(putMemoText(wa, "new"), 1);
    ASSERT_EQ(m().dbfFlush(wa), 1);
    std::vector<std::uint8_t> file = memoBytes();
    EXPECT_EQ(storedBlocks()[2], b + 1u);
    EXPECT_EQ(memoValueAt(file, a, 64), patterned(100, 'a'));
    EXPECT_EQ(memoValueAt(file, b, 64), patterned(10, 'b'));
    EXPECT_EQ(memoValueAt(file, b + 1, 64), "new");
    EXPECT_EQ(memoNextFree(file), b + 2);
    EXPECT_TRUE(closeTable(wa));
  }
}

TEST_F(MemoWriteTest, BlockSizeZeroWritesIn64ByteBlocks) {
  MemoBuilder memo(64);
  memo.storedBlockSize(0);
  writeMemoTable({0}, memo);
  WORKAREA* wa = openMemoTable(true);
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  ASSERT_EQ(putMemoText(wa, patterned(60, 'k')), 1);
  EXPECT_EQ(memoText(wa), patterned(60, 'k'));
  ASSERT_EQ(m().dbfFlush(wa), 1);
  std::vector<std::uint8_t> file = memoBytes();
  // The 512-byte header covers blocks 0 to 7, so the first value starts at block 8. Its 60 + 8
  // bytes take blocks 8 and 9, which leaves 10 as the next free one.
  EXPECT_EQ(memoValueAt(file, 8, 64), patterned(60, 'k'));
  EXPECT_EQ(memoNextFree(file), 10u);
  EXPECT_EQ(memoBlockSize(file), 0u) << "the header keeps what it said";
}

// Tests both sides of the limit on one record: 65519 bytes fail with an error code, 65518 go in
// and read back whole. Both lengths fit the 16-bit length of a VALUE, so the refusal does not come
// from a wrapped number.
TEST_F(MemoWriteTest, TextsOver65518BytesAreRefused) {
  writeMemoTable({0}, MemoBuilder());
  WORKAREA* wa = openMemoTable();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  EXPECT_EQ(putMemoText(wa, std::string(65519, 'x')), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kMemoTooLong});
  std::string longest = patterned(65518, 'l');
  EXPECT_EQ(putMemoText(wa, longest), 1);
  EXPECT_EQ(memoText(wa), longest);
}

TEST_F(MemoWriteTest, PicturesAndBlobsGoInWithTheirMarkers) {
  writeMemoTable({0, 0, 0}, MemoBuilder());
  std::string picture = bitmapFile(0x40);
  std::string blobFile = std::string("\0\0@raw\xff", 7) + patterned(90, 'f');
  // Contents that start with '@' like a marker and end in a zero byte must come back unchanged,
  // all 21 bytes.
  std::string blobMemory = std::string("@looks like a marker\0", 21);
  writeFileBytes(path("PIC.BMP"), std::vector<std::uint8_t>(picture.begin(), picture.end()));
  writeFileBytes(path("DATA.BIN"), std::vector<std::uint8_t>(blobFile.begin(), blobFile.end()));
  WORKAREA* wa = openMemoTable(true);
  ASSERT_NE(wa, nullptr);

  // For these two types the payload is a file name and the driver reads the contents itself. The
  // length stays 0, and the local string keeps the name alive during the call.
  auto putFile = [&](std::uint16_t type, const std::string& name) {
    std::string file = path(name);
    VALUE value{};
    value.type = type;
    value.payload.pointer = file.data();
    return m().dbfPutValue(wa, kNote, &value);
  };
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  ASSERT_EQ(putFile(kValuePicture, "PIC.BMP"), 1);
  ASSERT_EQ(m().dbfGo(wa, 2), 1);
  ASSERT_EQ(putFile(kValueBlob, "DATA.BIN"), 1);
  ASSERT_EQ(m().dbfGo(wa, 3), 1);
  ASSERT_EQ(putBlobContents(wa, blobMemory), 1);
  ASSERT_EQ(m().dbfFlush(wa), 1);
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());

  std::vector<std::uint8_t> file = memoBytes();
  std::vector<std::uint32_t> stored = storedBlocks();
  EXPECT_EQ(memoValueAt(file, stored[0], 64), MemoBuilder::marker("@QORPIC@", picture.size()) + picture);
  EXPECT_EQ(memoValueAt(file, stored[1], 64), MemoBuilder::marker("@R_BLOB@", blobFile.size()) + blobFile);
  EXPECT_EQ(memoValueAt(file, stored[2], 64), MemoBuilder::marker("@R_BLOB@", blobMemory.size()) + blobMemory);

  m().dbfGo(wa, 1);
  EXPECT_EQ(+typeOf(wa).type, kValuePicture);
  EXPECT_EQ(memoText(wa), std::nullopt) << "a picture has no text";
  VALUE show{};
  show.type = kValuePicture;
  // A nonzero start value, so the 0 expected below shows that the call wrote it.
  show.payload.integer = 99;
  EXPECT_EQ(m().dbfGetValue(wa, kNote, &show), 1) << "what it hands the clipboard: picture_clipboard_test";
  EXPECT_EQ(+show.payload.integer, 0);
  EXPECT_EQ(putMemoText(wa, "text over a picture"), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kMemoFieldRequired});

  m().dbfGo(wa, 2);
  VALUE blobType = typeOf(wa);
  EXPECT_EQ(+blobType.type, kValueBlob);
  // The length reported is that of the contents alone, 7 + 90 = 97 bytes, without the marker
  // stored in front.
  EXPECT_EQ(+blobType.memoLength, blobFile.size());
  EXPECT_EQ(blobContents(wa), blobFile);
  // The work area stays on record 3 from here on, so the failed puts below aim at this value.
  m().dbfGo(wa, 3);
  EXPECT_EQ(blobContents(wa), blobMemory);

  // Files that cannot give a value.
  writeFileBytes(path("EMPTY.BIN"), {});
  EXPECT_EQ(putFile(kValueBlob, "EMPTY.BIN"), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileSeekZeroLength});
  EXPECT_EQ(putFile(kValuePicture, "MISSING.BMP"), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileOpen});
  EXPECT_EQ(blobContents(wa), blobMemory) << "failed puts leave the value";

  // Blob contents into a field that is no memo.
  VALUE wrong{};
  wrong.type = kValueBlobContents;
  wrong.payload.pointer = blobMemory.data();
  // Nonzero so that the check for 0 proves the refused call reset it.
  wrong.memoLength = 5;
  EXPECT_EQ(m().dbfPutValue(wa, 1, &wrong), 0);
  EXPECT_EQ(+wrong.memoLength, 0u);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kMemoFieldRequired});
}

}  // namespace
}  // namespace qf::test
