// Rows of comma-separated text as spreadsheets and Python's csv module write
// and read them: a field that holds the quote, a comma or a line break is
// quoted, a quote inside is doubled, rows end with CR LF (a lone LF is read
// too), and a quoted field may span lines. The shell's COPY TO and APPEND
// FROM use it for CSV files and for delimited files with a quote of their
// own; the driver imports the plain delimited form itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qf::shell {

class TextRowReader {
 public:
  // Reads `file` from where it stands; `quote` encloses fields.
  TextRowReader(std::FILE* file, char quote) : file_(file), quote_(quote) {}
  // The next row's fields; false at the end of the file (or at a 0x1A byte,
  // the old end mark). A quote left open takes the rest of the file into
  // its field. A blank line is a row without fields.
  bool next(std::vector<std::string>& row);
  // Bytes consumed so far, for the progress.
  std::uint64_t consumed() const { return consumed_; }

 private:
  int get();

  std::FILE* file_;
  char quote_;
  std::vector<char> buffer_ = std::vector<char>(1 << 16);
  std::size_t position_ = 0, end_ = 0;
  std::uint64_t consumed_ = 0;
  bool ended_ = false;
  bool first_ = true;
};

// Appends `value` as one field: quoted (with doubled quotes) when it holds
// the quote, a comma or a line break, as it stands otherwise.
void appendTextField(std::string& line, std::string_view value, char quote);

}  // namespace qf::shell
