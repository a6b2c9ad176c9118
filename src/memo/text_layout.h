// The line layout of memo texts: soft line breaks as stored by editors, and
// re-wrapping to a display width.
#pragma once

#include <cstddef>

namespace qf::memo {

// Every soft line break (0x8D 0x0A) becomes one blank, in place; the new length.
std::size_t removeSoftBreaks(char* text, std::size_t length);

// Room wrapLines needs for a text of `length` bytes at any width of 1 or more.
inline std::size_t wrappedCapacity(std::size_t length) { return 3 * length + 1; }

// Re-wraps `text` into `out` (wrappedCapacity bytes): a line ends after a
// carriage return, or after `width` characters, where it is cut after its
// last blank (which is dropped) and gets a carriage return and line feed.
// Returns the bytes written; no terminator.
std::size_t wrapLines(const char* text, std::size_t length, std::size_t width, char* out);

}  // namespace qf::memo
