/*
 * Turns blocks of raw bytes from a reader callback into lines. fill() replaces the current block,
 * and next() scans it from position_ for the first byte that ends a line. A line lying whole in
 * one block is handed out as a view into that block, while one that crosses blocks is gathered in
 * pending_, so either view dies with the next call. countLineFeeds() is a separate pass that uses
 * up its reader, so an import needs a fresh reader from the start afterwards.
 */
#include "maintenance/import_lines.h"

#include <algorithm>

namespace qf::maintenance {

namespace {

constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;

// Where the first byte that ends a line (or the text) lies in [from, to).
const std::uint8_t* findLineEnd(const std::uint8_t* from, const std::uint8_t* to) {
  return std::find_if(from, to, [](std::uint8_t c) {
    // All three end bytes are at most 0x1A, so the first comparison alone dismisses ordinary text
    // bytes.
    return c <= kTextEnd && (c == kLineFeed || c == kCarriageReturn || c == kTextEnd);
  });
}

}  // namespace

ImportLines::ImportLines(ReadBlock read, std::size_t longestLine)
    : read_(std::move(read)), longestLine_(longestLine), block_(kImportBlockSize) {}

bool ImportLines::fill() {
  if (ended_) return false;
  std::int64_t got = read_(block_.data(), block_.size());
  if (got <= 0) {
    failed_ = got < 0;
    ended_ = true;
    return false;
  }
  position_ = 0;
  end_ = static_cast<std::size_t>(std::min<std::int64_t>(got, static_cast<std::int64_t>(block_.size())));
  return true;
}

bool ImportLines::next(std::string_view& line) {
  pending_.clear();
  pendingLine_ = false;
  for (;;) {
    if (position_ == end_ && !fill()) {
      // A read error in mid-line also comes here: the part gathered is still returned as a line,
      // so failed() must be asked after the loop.
      if (!pendingLine_) return false;
      line = pending_;  // the last line, without a line break
      return true;
    }
    const std::uint8_t* start = block_.data() + position_;
    const std::uint8_t* stop = block_.data() + end_;
    // The flag outlives the call and the block, so a carriage return ending one block and a line
    // feed opening the next count as one break.
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (*start == kLineFeed) {
        ++position_;
        continue;
      }
    }
    const std::uint8_t* found = findLineEnd(start, stop);
    std::size_t length = static_cast<std::size_t>(found - start);
    std::string_view piece(reinterpret_cast<const char*>(start), length);
    // With a limit of 10 and 8 bytes pending, a piece of 5 adds 2 and drops 3, yet position_
    // passes over all 5.
    if (found == stop) {
      // The line goes on in the next block.
      if (pending_.size() < longestLine_) pending_.append(piece.substr(0, longestLine_ - pending_.size()));
      pendingLine_ = pendingLine_ || length > 0;
      position_ = end_;
      continue;
    }
    position_ += length + 1;
    // Emptying the block sends the next call to fill(), which ended_ stops. "ab" before the mark
    // is still a line; a mark straight after a line break adds none.
    if (*found == kTextEnd) {
      ended_ = true;
      position_ = end_ = 0;
      if (!pendingLine_ && length == 0) return false;
    } else if (*found == kCarriageReturn) {
      skipLineFeed_ = true;
    }
    if (!pendingLine_) {
      line = piece.substr(0, longestLine_);  // whole within the block: no copy
      return true;
    }
    if (pending_.size() < longestLine_) pending_.append(piece.substr(0, longestLine_ - pending_.size()));
    line = pending_;
    return true;
  }
}

std::int64_t countLineFeeds(const ImportLines::ReadBlock& read) {
  std::vector<std::uint8_t> block(kImportBlockSize);
  std::int64_t count = 0;
  for (;;) {
    std::int64_t got = read(block.data(), block.size());
    if (got < 0) return -1;
    if (got == 0) return count;
    const std::uint8_t* begin = block.data();
    const std::uint8_t* end = begin + std::min<std::int64_t>(got, static_cast<std::int64_t>(block.size()));
    const std::uint8_t* stop = std::find(begin, end, kTextEnd);
    count += std::count(begin, stop, kLineFeed);
    if (stop != end) return count;
  }
}

}  // namespace qf::maintenance
