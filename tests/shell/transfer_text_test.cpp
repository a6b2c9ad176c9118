// The shell's CSV rows: reading what spreadsheets and Python's csv module
// write (quotes, doubled quotes, line breaks inside fields, CR LF or LF, a
// byte-order mark, an unclosed quote, the old 0x1A end) and quoting fields
// the way they read them.
#include <gtest/gtest.h>

#include <cstdio>

#include "shell/transfer_text.h"

namespace qf::shell {
namespace {

std::vector<std::vector<std::string>> rowsOf(const std::string& text, char quote = '"') {
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  TextRowReader reader(file, quote);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  while (reader.next(row)) rows.push_back(row);
  std::fclose(file);
  return rows;
}

using Rows = std::vector<std::vector<std::string>>;

TEST(TextRowReaderTest, ReadsRowsAsCsvWritersWriteThem) {
  const struct {
    std::string text;
    Rows rows;
  } cases[] = {
      {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"\"x, y\",\"say \"\"hi\"\"\"\r\n", {{"x, y", "say \"hi\""}}},
      {"\"two\r\nlines\",z\r\n", {{"two\r\nlines", "z"}}},
      {",\r\n\"\"\r\n\r\nlast,\r\n", {{"", ""}, {""}, {}, {"last", ""}}},
      {"\xEF\xBB\xBFname\r\n", {{"name"}}},
      {"\"open,rest\r\nmore", {{"open,rest\r\nmore"}}},
      {"a\r\n\x1A" "b\r\n", {{"a"}}},
      {"\"q\"tail,x\r\n", {{"qtail", "x"}}},
      {std::string("n\0l,1\r\n", 7), {{std::string("n\0l", 3), "1"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rowsOf(c.text), c.rows);
  }
  EXPECT_EQ(rowsOf("|a,b|,c\r\n", '|'), (Rows{{"a,b", "c"}}));
}

TEST(TextRowReaderTest, WrittenFieldsReadBackAsTheyWere) {
  const std::vector<std::string> values = {"plain", "with, comma", "with \"quotes\"", "line\r\nbreak", "", " blanks "};
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ',';
    appendTextField(line, values[i], '"');
  }
  EXPECT_EQ(line, "plain,\"with, comma\",\"with \"\"quotes\"\"\",\"line\r\nbreak\",, blanks ");
  EXPECT_EQ(rowsOf(line + "\r\n"), Rows{values});
}

}  // namespace
}  // namespace qf::shell
