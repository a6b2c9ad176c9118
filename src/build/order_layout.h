// What a built order's header holds, from its key and its flags.
#pragma once

#include <cstdint>

#include "file/file_object.h"
#include "index/index_format.h"

namespace qf::build {

struct KeyShape {
  std::uint16_t keyLength = 0;  // 0: the key has no bytes
};

// Logical keys take 1 byte, numbers and dates 8, character keys the key's
// length cut to the longest key an order holds.
KeyShape keyShapeOf(std::uint16_t keyType, std::uint16_t resultLength);

index::OrderHeader orderHeaderOf(std::uint32_t root, std::uint16_t keyLength, bool compound, bool unique, bool custom,
                                 bool descending, const char* keyText, const char* forText);

// Writes `count` bytes at `position`; false after reporting 2500.
bool writeIndexBytes(FileObject* file, std::uint32_t position, const std::uint8_t* bytes, std::size_t count);

// Writes the 1024 header bytes at `position`, keeping the change counter
// that lies in the header at 0; false after reporting 2500.
bool writeOrderHeader(FileObject* file, std::uint32_t position, const index::OrderHeader& header);

// Writes the page at `from` over the page at `to`, one write of one page:
// the way a tree whose new pages lie elsewhere takes the place of the old
// one at its root's position. False after a report (2102 or 2500).
bool copyIndexPage(FileObject* file, std::uint32_t from, std::uint32_t to);

// A page that may hold a tree's root in a file whose pages end at `end`:
// a whole page past the header at 0.
bool isPageBelow(std::uint32_t position, std::uint32_t end);

// Writes the change counter at offset 8 of the header at 0 (a file laid out
// anew goes on counting where the file it replaces stood); false after
// reporting 2500.
bool writeChangeCounter(FileObject* file, std::uint32_t counter);

}  // namespace qf::build
