/*
 * Splits comma-separated text into rows of fields and quotes single fields for writing. next()
 * takes bytes one at a time from get(), which refills a buffer from the file, and hands a byte
 * back by stepping position_ and consumed_ down together. Once ended_ is set, get() keeps
 * reporting the end.
 */
#include "shell/transfer_text.h"

namespace qf::shell {

namespace {

constexpr int kEnd = -1;
constexpr char kOldEndMark = 0x1A;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

}  // namespace

int TextRowReader::get() {
  if (position_ == end_) {
    if (ended_) return kEnd;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    position_ = 0;
    if (end_ == 0) {
      ended_ = true;
      return kEnd;
    }
  }
  char c = buffer_[position_++];
  ++consumed_;
  if (c == kOldEndMark) {
    ended_ = true;
    // Emptying the buffer drops whatever follows the mark and sends later calls to the ended_
    // test.
    position_ = end_ = 0;
    return kEnd;
  }
  // Going through unsigned char keeps a 0xFF byte from reading as kEnd.
  return static_cast<unsigned char>(c);
}

bool TextRowReader::next(std::vector<std::string>& row) {
  row.clear();
  if (first_) {
    // Spreadsheets put a UTF-8 byte-order mark before the first row.
    first_ = false;
    int c0 = get();
    if (c0 == kEnd) return false;
    if (static_cast<char>(c0) == kByteOrderMark[0] && end_ - position_ >= 2 &&
        buffer_[position_] == kByteOrderMark[1] && buffer_[position_ + 1] == kByteOrderMark[2]) {
      position_ += 2;
      consumed_ += 2;
    } else {
      --position_;
      --consumed_;
    }
  }
  int c = get();
  if (c == kEnd) return false;
  std::string field;
  bool any = false;  // the row has a field (a blank line has none)
  for (;;) {
    if (c == kEnd || c == '\n' || c == '\r') {
      // After a comma the last field counts even when empty: a, gives two fields.
      if (any || !field.empty()) row.push_back(std::move(field));
      if (c == '\r') {
        int after = get();
        // A lone CR ends the row too, so the byte after it goes back. That holds across a refill,
        // which leaves position_ at 1.
        if (after != '\n' && after != kEnd) {
          --position_;
          --consumed_;
        }
      }
      return true;
    }
    any = true;
    if (c == static_cast<unsigned char>(quote_) && field.empty()) {
      // Quoted: to the closing quote; a doubled quote is one quote.
      for (;;) {
        c = get();
        if (c == kEnd) break;
        if (c == static_cast<unsigned char>(quote_)) {
          int after = get();
          if (after == static_cast<unsigned char>(quote_)) {
            field += quote_;
            continue;
          }
          c = after;
          break;
        }
        field += static_cast<char>(c);
      }
      // Anything between the closing quote and the comma belongs to the field.
      while (c != kEnd && c != ',' && c != '\n' && c != '\r') {
        field += static_cast<char>(c);
        c = get();
      }
      if (c == ',') {
        row.push_back(std::move(field));
        // A moved-from string has unspecified contents, so it is cleared before reuse.
        field.clear();
        c = get();
      }
      continue;
    }
    if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
      c = get();
      continue;
    }
    field += static_cast<char>(c);
    c = get();
  }
}

void appendTextField(std::string& line, std::string_view value, char quote) {
  // With a double quote as quote, a"b is written as "a""b".
  if (value.find_first_of(std::string{quote, ',', '\r', '\n'}) == std::string_view::npos) {
    line.append(value);
    return;
  }
  line += quote;
  for (char c : value) {
    if (c == quote) line += quote;
    line += c;
  }
  line += quote;
}

}  // namespace qf::shell
