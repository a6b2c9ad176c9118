// The columns of one line of a comma-delimited text file. Columns are
// separated by commas; a column that begins with a double quote runs to the
// first comma that directly follows a quote (or to the end of the line) and
// loses its opening quote and that closing one, so it may hold commas. A
// quote left open takes the rest of the line.
#pragma once

#include <cstddef>
#include <string_view>

namespace qf::maintenance {

class TextColumns {
 public:
  explicit TextColumns(std::string_view line) : rest_(line), more_(true) {}
  // The next column; false after the last one.
  bool next(std::string_view& column);

 private:
  std::string_view rest_;
  bool more_;
};

}  // namespace qf::maintenance
