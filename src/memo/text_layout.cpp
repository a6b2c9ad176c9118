/*
 * Two independent passes over memo text given by length, without terminators. One shrinks the text
 * within its own buffer, the other copies it to a separate buffer line by line and may make it
 * longer.
 */
#include "memo/text_layout.h"

#include <cstring>

namespace qf::memo {

namespace {

constexpr char kSoftBreak = static_cast<char>(0x8D);
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';

}  // namespace

std::size_t removeSoftBreaks(char* text, std::size_t length) {
  std::size_t read = 0;
  std::size_t write = 0;
  while (read < length) {
    const void* found = std::memchr(text + read, kSoftBreak, length - read);
    std::size_t until = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text) : length;
    // The write position never passes the read position, but the ranges can overlap, hence
    // memmove.
    std::memmove(text + write, text + read, until - read);
    write += until - read;
    read = until;
    if (read >= length) break;
    if (read + 1 < length && text[read + 1] == kLineFeed) {
      text[write++] = ' ';
      read += 2;
    } else {
      // A 0x8D without a line feed after it is an ordinary character and stays.
      text[write++] = text[read++];
    }
  }
  return write;
}

std::size_t wrapLines(const char* text, std::size_t length, std::size_t width, char* out) {
  std::size_t written = 0;
  std::size_t at = 0;
  auto emit = [&](const char* from, std::size_t count) {
    std::memcpy(out + written, from, count);
    written += count;
  };
  // Each round must consume something, so width has to be at least 1.
  while (at < length) {
    std::size_t window = length - at < width ? length - at : width;
    const void* cr = std::memchr(text + at, kCarriageReturn, window);
    if (cr != nullptr) {
      std::size_t line = static_cast<std::size_t>(static_cast<const char*>(cr) - (text + at)) + 1;
      emit(text + at, line);
      at += line;
      continue;
    }
    if (length - at <= width) {
      emit(text + at, length - at);
      break;
    }
    std::size_t blank = window;
    while (blank > 0 && text[at + blank - 1] != ' ') --blank;
    // At width 5, "ab cdef" gives blank = 3: "ab" goes out and the next line starts at "cdef".
    if (blank > 0) {
      emit(text + at, blank - 1);
      at += blank;
    } else {
      emit(text + at, width);
      at += width;
    }
    const char lineEnd[] = {kCarriageReturn, kLineFeed};
    emit(lineEnd, sizeof lineEnd);
  }
  return written;
}

}  // namespace qf::memo
