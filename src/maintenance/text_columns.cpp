/*
 * Cuts a line into columns on demand: each call returns a view of the front of the remaining text
 * and drops it together with its comma. The columns are views, so the line's text must outlive
 * them.
 */
#include "maintenance/text_columns.h"

namespace qf::maintenance {

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';

}  // namespace

bool TextColumns::next(std::string_view& column) {
  if (!more_) return false;
  std::size_t end = std::string_view::npos;
  if (!rest_.empty() && rest_.front() == kQuote) {
    // From the opening quote on, the first quote that a comma follows.
    for (std::size_t i = 1; i + 1 < rest_.size(); ++i) {
      if (rest_[i] == kQuote && rest_[i + 1] == kComma) {
        end = i;
        break;
      }
    }
    if (end != std::string_view::npos) {
      column = rest_.substr(1, end - 1);
      rest_.remove_prefix(end + 2);
      return true;
    }
    // A lone quote gives stop 1, so the column is empty.
    std::size_t stop = rest_.size() >= 2 && rest_.back() == kQuote ? rest_.size() - 1 : rest_.size();
    column = rest_.substr(1, stop - 1);
    more_ = false;
    return true;
  }
  end = rest_.find(kComma);
  if (end == std::string_view::npos) {
    column = rest_;
    more_ = false;
    return true;
  }
  column = rest_.substr(0, end);
  rest_.remove_prefix(end + 1);
  return true;
}

}  // namespace qf::maintenance
