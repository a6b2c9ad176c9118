/*
 * Computes an order's key length and header fields, and does the small positioned writes that put
 * headers, root pages and the change counter into an index file. The writers all end in
 * writeIndexBytes, which reports a failed write, so callers only pass the false on. Nothing here
 * syncs: the order of writes and syncs is the caller's to keep.
 */
#include "build/order_layout.h"

#include <cstring>

#include "expr/order_key.h"
#include "frame/errors.h"

namespace qf::build {

bool writeIndexBytes(FileObject* file, std::uint32_t position, const std::uint8_t* bytes, std::size_t count) {
  // A short write fails too, though some of the bytes may have reached the file.
  if (file::writeAt(file, position, bytes, count) != static_cast<std::int64_t>(count)) {
    reportCode(kFileWrite);
    return false;
  }
  return true;
}

KeyShape keyShapeOf(std::uint16_t keyType, std::uint16_t resultLength) {
  switch (keyType) {
    case expr::kKeyLogical:
      return {expr::kLogicalKeyLength};
    case expr::kKeyNumber:
    case expr::kKeyInteger:
    case expr::kKeyDate:
      return {expr::kNumericKeyLength};
    default:
      // A length of 0 passes through unchanged, and createOrder refuses it.
      return {resultLength > index::kMaxKeyLength ? static_cast<std::uint16_t>(index::kMaxKeyLength) : resultLength};
  }
}

index::OrderHeader orderHeaderOf(std::uint32_t root, std::uint16_t keyLength, bool compound, bool unique, bool custom,
                                 bool descending, const char* keyText, const char* forText) {
  index::OrderHeader header;
  header.rootPage = root;
  header.keyLength = keyLength;
  std::uint8_t options = compound ? index::kOptionCompact | index::kOptionCompound : index::kOptionCompact;
  if (unique) options |= index::kOptionUnique;
  if (custom) options |= index::kOptionCustom;
  // Null and empty FOR texts give the same header, with kOptionFor clear.
  if (forText != nullptr && forText[0] != '\0') {
    options |= index::kOptionFor;
    header.forExpression = forText;
  }
  header.options = options;
  header.descending = descending;
  header.keyExpression = keyText != nullptr ? keyText : "";
  return header;
}

bool writeOrderHeader(FileObject* file, std::uint32_t position, const index::OrderHeader& header) {
  std::uint8_t bytes[index::kOrderHeaderSize];
  header.encode(std::span<std::uint8_t, index::kOrderHeaderSize>(bytes, index::kOrderHeaderSize));
  if (position == 0) {
    // The file's change counter lives here and keeps counting.
    std::uint8_t counter[4] = {};
    // A short read is no error: bytes 8 to 11 then stay as encoded.
    if (file::readAt(file, 8, counter, sizeof counter) == static_cast<std::int64_t>(sizeof counter)) {
      std::memcpy(bytes + 8, counter, sizeof counter);
    }
  }
  return writeIndexBytes(file, position, bytes, sizeof bytes);
}

bool copyIndexPage(FileObject* file, std::uint32_t from, std::uint32_t to) {
  std::uint8_t page[index::kIndexPageSize];
  // The whole page is read before anything is written, so a failed read leaves the target page
  // untouched.
  if (file::readAt(file, from, page, sizeof page) != static_cast<std::int64_t>(sizeof page)) {
    reportCode(kIndexPageRead);
    return false;
  }
  return writeIndexBytes(file, to, page, sizeof page);
}

bool isPageBelow(std::uint32_t position, std::uint32_t end) {
  // A root of 0 is a multiple of the page size but fails the second test, so switchRoot then
  // writes the header's root instead.
  return position % index::kIndexPageSize == 0 && position >= index::kOrderHeaderSize &&
         position + index::kIndexPageSize <= end;
}

bool writeChangeCounter(FileObject* file, std::uint32_t counter) {
  std::uint8_t bytes[4];
  // Big-endian, as rereadFileState reads it, unlike the root position.
  index::writeU32BE(bytes, counter);
  return writeIndexBytes(file, 8, bytes, sizeof bytes);
}

}  // namespace qf::build
