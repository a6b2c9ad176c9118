// Importing text files with dbfTrans: comma-delimited and fixed-width (SDF)
// lines, the line ends and the 0x1A end, malformed input, the lines that
// cross the reader's blocks, refusals and progress; and the line reader on
// its own, fed in pieces of every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "maintenance/import_lines.h"
#include "maintenance/text_columns.h"
#include "support/progress_recorder.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// The tests share one path: a table builder writes an empty table and opens it, importBytes puts
// the text in IN.TXT and hands it to dbfTrans through import, and records reads the result back.
class ImportTest : public DriverTest {
 protected:
  // NAME C 8, NOTE M 10 (takes no column), QTY N 6.1, DAY D, OK L.
  WORKAREA* delimitedTable() {
    // The table and its memo file are written anew at each call, so a loop over cases starts each
    // one with no records. The area must be closed before the next call.
    DbfBuilder table;
    table.version(0xF5).field("NAME", 'C', 8).field("NOTE", 'M', 10).field("QTY", 'N', 6, 1).field("DAY", 'D', 8).field("OK", 'L', 1);
    table.write(path("T.DBF"));
    writeFileBytes(path("T.FPT"), memoHeader());
    return openTable("T.DBF");
  }
  WORKAREA* fixedWidthTable() {
    DbfBuilder table;
    table.field("CODE", 'C', 3).field("QTY", 'N', 4);
    table.write(path("S.DBF"));
    return openTable("S.DBF");
  }
  static std::vector<std::uint8_t> memoHeader() {
    std::vector<std::uint8_t> header(512, 0);
    // Both header numbers are big-endian, so these are their low bytes. Block 8 of 64 bytes starts
    // at 512, right behind this header, which makes the memo file an empty one.
    header[3] = 8;   // next free block (of 64 bytes)
    header[7] = 64;  // block size
    return header;
  }

  std::uint16_t import(WORKAREA* wa, const std::string& file, std::uint16_t kind) {
    // Zeroed, so a transfer that is not a text import finds no destination area.
    DBTRANSINFO info{};
    // The info holds only a pointer to the name, so the string has to live until dbfTrans returns.
    std::string name = path(file);
    info.textFile = name.c_str();
    info.textKind = kind;
    return m().dbfTrans(wa, &info);
  }
  std::uint16_t importBytes(WORKAREA* wa, const std::string& bytes, std::uint16_t kind) {
    // Copied by iterators and not as a C string, so NUL bytes in the text reach the file.
    writeFileBytes(path("IN.TXT"), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return import(wa, "IN.TXT", kind);
  }
  // The records' bytes after the deletion flag.
  std::vector<std::string> records(WORKAREA* wa) {
    std::vector<std::string> out;
    m().dbfFlush(wa);
    // Record numbers start at 1. An empty table gives an empty list, and otherwise the area is
    // left on its last record.
    for (std::int32_t n = 1; n <= recCount(wa); ++n) {
      m().dbfGo(wa, static_cast<std::uint32_t>(n));
      out.push_back(recordBytes(wa).substr(1));
    }
    return out;
  }
};

// One delimited record: NAME, NOTE, QTY, DAY, OK as stored.
std::string row(const std::string& name, const std::string& qty = "", const std::string& day = "",
                const std::string& ok = " ") {
  // The cut comes first: with a text longer than the field, width - text.size() would wrap around
  // to a huge count.
  auto pad = [](std::string text, std::size_t width, bool right) {
    text = text.substr(0, width);
    std::string blanks(width - text.size(), ' ');
    return right ? blanks + text : text + blanks;
  };
  // Numbers are set to the right, the rest to the left: row("ann", "12.5", "20240102", "T") is
  // "ann" and 5 blanks, 10 blanks of memo, "  12.5", the date and "T", 33 bytes. An omitted
  // quantity stays blank, which differs from the "0.0" that a text in the number column gives.
  return pad(name, 8, false) + std::string(10, ' ') + pad(qty, 6, true) + pad(day, 8, false) + ok;
}

// A number is stored with its decimal if that fits in 6 characters. "-99999" fills the field alone
// and loses the decimal, while "1234567" needs 7 and becomes asterisks. Neither these nor
// malformed quotes make the import fail or leave an error code.
TEST_F(ImportTest, DelimitedLinesFillTheFieldsInOrder) {
  const struct {
    const char* what;
    // A std::string, since the NUL case needs its explicit length of 7. In the 0x1A cases the
    // literal is split after \x1A, because a following "b" or "c" would be read as another hex
    // digit.
    std::string bytes;
    std::vector<std::string> expected;
  } cases[] = {
      {"plain columns, memo skipped", "ann,12.5,20240102,T\r\nbob,3,19991231,F\r\n",
       {row("ann", "12.5", "20240102", "T"), row("bob", "3.0", "19991231", "F")}},
      {"a quoted comma stays in its field", "\"a,b\",7\r\n", {row("a,b", "7.0")}},
      {"a quote inside a quoted column", "\"say \"hi\"\",1\r\n", {row("say \"hi\"", "1.0")}},
      {"first column empty", ",5\r\n", {row("", "5.0")}},
      {"all columns empty append nothing", ",,,\r\n\r\nzed\r\n", {row("zed")}},
      {"columns beyond the fields are ignored", "x,1,20200101,T,extra,more\r\n", {row("x", "1.0", "20200101", "T")}},
      {"text is cut to the field", "abcdefghijkl,1\r\n", {row("abcdefgh", "1.0")}},
      {"an unterminated quote takes the rest", "\"open,2,3\r\nnext,4\r\n", {row("open,2,3"), row("next", "4.0")}},
      {"a number that does not fit", "big,1234567\r\nneg,-1234567\r\nfits,-99999\r\n",
       {row("big", "******"), row("neg", "******"), row("fits", "-99999")}},
      {"text in a number field is 0", "t,abc\r\n", {row("t", "0.0")}},
      {"no final line break", "last,9", {row("last", "9.0")}},
      {"line feeds alone, and carriage returns alone", "a,1\nb,2\rc,3\n", {row("a", "1.0"), row("b", "2.0"), row("c", "3.0")}},
      {"0x1A ends the text", "a,1\r\n\x1A" "b,2\r\n", {row("a", "1.0")}},
      {"0x1A inside a line ends it and the text", "a,1\r\nb,2\x1A" "c,3\r\n", {row("a", "1.0"), row("b", "2.0")}},
      {"NUL bytes are data", std::string("n\0l,1\r\n", 7), {row(std::string("n\0l", 3), "1.0")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WORKAREA* wa = delimitedTable();
    ASSERT_NE(wa, nullptr);
    EXPECT_EQ(importBytes(wa, c.bytes, kTextDelimited), 1);
    EXPECT_TRUE(takeErrorCodes().empty());
    EXPECT_EQ(records(wa), c.expected);
    closeTable(wa);
  }
}

// No column is parsed here: a line is padded with blanks or cut to the record's 7 bytes, so the
// "t" of "last" lands in QTY. Unlike in a delimited import, an empty line appends a record.
TEST_F(ImportTest, FixedWidthLinesAreCopiedAfterTheDeletionFlag) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> expected;
  } cases[] = {
      {"exact, short and long lines", "abc1234\r\nxy\r\nlonger than the record\r\n", {"abc1234", "xy     ", "longer "}},
      {"an empty line is a blank record", "abc   1\r\n\r\ndef   2\r\n", {"abc   1", "       ", "def   2"}},
      {"0x1A ends the import", "abc   1\r\n\x1A" "def   2\r\n", {"abc   1"}},
      {"no final line break", "abc   1\r\nlast", {"abc   1", "last   "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WORKAREA* wa = fixedWidthTable();
    ASSERT_NE(wa, nullptr);
    EXPECT_EQ(importBytes(wa, c.bytes, kTextFixedWidth), 1);
    EXPECT_TRUE(takeErrorCodes().empty());
    EXPECT_EQ(records(wa), c.expected);
    closeTable(wa);
  }
}

TEST_F(ImportTest, FixedWidthLinesLeaveMemoFieldsEmpty) {
  // The line's bytes under the memo field would otherwise name blocks of
  // the memo file: "        12" is block 12, which holds nothing of theirs.
  WORKAREA* wa = delimitedTable();
  ASSERT_NE(wa, nullptr);
  // The first 18 bytes lie under NAME (8) and NOTE (10), so the "12" ends the memo field. QTY, DAY
  // and OK must still be taken from their own offsets behind it.
  EXPECT_EQ(importBytes(wa, "name            12  12.520240102T\r\n", kTextFixedWidth), 1);
  EXPECT_EQ(records(wa), std::vector<std::string>{row("name", "12.5", "20240102", "T")});
}

TEST_F(ImportTest, LinesThatCrossTheReadersBlocksArriveWhole) {
  // 20,000 lines of 7 bytes plus a line break straddle the 64512-byte blocks
  // at every offset; one line longer than a block sits in the middle.
  std::string bytes;
  for (int i = 0; i < 20000; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "%03d%4d\r\n", i % 1000, i % 10000);
    bytes += line;
    if (i == 10000) bytes += std::string(70000, 'L') + "\r\n";
  }
  WORKAREA* wa = fixedWidthTable();
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(importBytes(wa, bytes, kTextFixedWidth), 1);
  std::vector<std::string> got = records(wa);
  ASSERT_EQ(got.size(), 20001u);
  EXPECT_EQ(got[10001], "LLLLLLL");
  for (int i : {0, 8063, 8064, 9999, 10000, 10002, 19999}) {
    char line[16];
    int n = i > 10000 ? i - 1 : i;
    std::snprintf(line, sizeof line, "%03d%4d", n % 1000, n % 10000);
    EXPECT_EQ(got[static_cast<std::size_t>(i)], line) << i;
  }
}

TEST_F(ImportTest, MissingEmptyAndReadOnlyFilesAreRefused) {
  WORKAREA* wa = delimitedTable();
  ASSERT_NE(wa, nullptr);
  EXPECT_EQ(import(wa, "NONE.TXT", kTextDelimited), 0);
  // Taking the codes also clears them, so each refusal below is checked for exactly its own code.
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileOpen});
  EXPECT_EQ(importBytes(wa, "", kTextFixedWidth), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileSeekZeroLength});
  closeTable(wa);
  // Opens the table left on disk by delimitedTable, this time read-only.
  WORKAREA* readOnly = openTable("T.DBF", nullptr, false, true);
  ASSERT_NE(readOnly, nullptr);
  EXPECT_EQ(importBytes(readOnly, "a,1\r\n", kTextDelimited), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kReadOnly});
  EXPECT_EQ(recCount(readOnly), 0);
}

TEST_F(ImportTest, AnyOtherKindIsARecordTransfer) {
  WORKAREA* wa = delimitedTable();
  ASSERT_NE(wa, nullptr);
  // No destination area: the transfer, not an import, is refused.
  EXPECT_EQ(importBytes(wa, "a,1\r\n", 23), 0);
  EXPECT_EQ(recCount(wa), 0);
}

// The 400 lines of 6 bytes make 2400 bytes, less than one block of the reader, so progress cannot
// come from block reads. It must be thinned to 100 reports, not one a line; equal neighbours would
// still count as sorted.
TEST_F(ImportTest, ProgressFollowsTheLinesAndEndsAtOneHundred) {
  std::string bytes;
  for (int i = 0; i < 400; ++i) bytes += "abc" + std::to_string(i % 10) + "\r\n";
  WORKAREA* wa = fixedWidthTable();
  ASSERT_NE(wa, nullptr);
  std::uint16_t result = 0;
  std::vector<int> percents;
  {
    // The recorder lives only for the import, so the result and the percentages are kept outside
    // this block.
    ProgressRecorder progress(task().context());
    result = importBytes(wa, bytes, kTextFixedWidth);
    percents = progress.percents();
  }
  ASSERT_EQ(result, 1);
  ASSERT_EQ(percents.size(), 100u);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);
}

// The reader's lines do not depend on where the blocks end.
TEST(ImportLinesTest, PiecesOfAnySizeGiveTheSameLines) {
  const std::string text = std::string("one\r\ntwo\n\nthree\rfour\r\n\r\nfive-is-long\r\nsix") + "\x1A" + "seven\r\n";
  // The limit of 8 cuts "five-is-long" to "five-is-", and the rest of that line must not turn up
  // as a line of its own. "six" is ended by the 0x1A, and "seven" behind it is never delivered.
  const std::vector<std::string> expected = {"one", "two", "", "three", "four", "", "five-is-", "six"};
  // Pieces of 4 bytes split the first line break into "one\r" and "\ntwo". Taking both halves as
  // breaks would add an empty line after "one".
  for (std::size_t piece = 1; piece <= text.size(); ++piece) {
    SCOPED_TRACE(piece);
    std::size_t at = 0;
    maintenance::ImportLines lines(
        [&](std::uint8_t* out, std::size_t count) -> std::int64_t {
          // Bounded by the room offered, the piece and what is left. At the end of the text this
          // gives 0, which the reader must take as the end and not as a failure.
          std::size_t n = std::min({count, piece, text.size() - at});
          std::copy_n(text.data() + at, n, out);
          at += n;
          return static_cast<std::int64_t>(n);
        },
        8);
    std::vector<std::string> got;
    std::string_view line;
    while (lines.next(line)) got.emplace_back(line);
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(lines.failed());
  }
}

TEST(ImportLinesTest, AReadErrorEndsTheLinesAsAFailure) {
  int calls = 0;
  maintenance::ImportLines lines(
      [&](std::uint8_t* out, std::size_t) -> std::int64_t {
        // The first call delivers "a", a line break and an unfinished "b"; each later call fails.
        if (calls++ > 0) return -1;
        std::copy_n("a\nb", 3, out);
        return 3;
      },
      100);
  std::string_view line;
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(line, "a");
  // This is the "b", handed out although no line break ended it. The failure is therefore checked
  // only once next has returned false.
  EXPECT_TRUE(lines.next(line)) << "what was read before the error still counts";
  EXPECT_FALSE(lines.next(line));
  EXPECT_TRUE(lines.failed());
}

// A quote opens a quoted column only as its first character, so the blank before "lead" makes
// those quotes data. It closes only before a comma or the line's end, which keeps the middle quote
// of "a"b". A comma is followed by a column even if nothing is left, and an empty line is one
// empty column.
TEST(TextColumnsTest, QuotesAndCommasSplitAsTheImportReadsThem) {
  const struct {
    std::string line;
    std::vector<std::string> columns;
  } cases[] = {
      {"", {""}},
      {"a,b,", {"a", "b", ""}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"\",x", {"", "x"}},
      {"\"", {""}},
      {"\"open,rest", {"open,rest"}},
      {"\"ends\"", {"ends"}},
      {"\"a\"b\",c", {"a\"b", "c"}},
      {" \"lead\",x", {" \"lead\"", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    maintenance::TextColumns columns(c.line);
    std::vector<std::string> got;
    std::string_view column;
    while (columns.next(column)) got.emplace_back(column);
    EXPECT_EQ(got, c.columns);
  }
}

}  // namespace
}  // namespace qf::test
