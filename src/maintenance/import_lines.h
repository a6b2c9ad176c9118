// Cutting an imported text file into lines. The file is read in blocks of
// 64512 bytes; a line ends at a line feed, a carriage return, or the pair of
// them; a 0x1A byte (the old end-of-file mark) ends the text whatever
// follows it, and a last line needs no line break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::maintenance {

inline constexpr std::size_t kImportBlockSize = 0xFC00;
inline constexpr std::uint8_t kTextEnd = 0x1A;

class ImportLines {
 public:
  // Fills `out` with up to `count` bytes from where the last read ended; the
  // bytes read, 0 at the end of the file, -1 on a read error.
  using ReadBlock = std::function<std::int64_t(std::uint8_t* out, std::size_t count)>;

  // Lines keep at most `longestLine` bytes; the rest of a longer line is
  // dropped, so no input makes the reader hold more than that.
  ImportLines(ReadBlock read, std::size_t longestLine);

  // The next line without its line break; false at the end of the text or
  // after a read error (failed()). The view lasts until the next call.
  bool next(std::string_view& line);
  bool failed() const { return failed_; }

 private:
  bool fill();

  ReadBlock read_;
  std::size_t longestLine_;
  std::vector<std::uint8_t> block_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  std::string pending_;          // a line begun in an earlier block
  bool pendingLine_ = false;     // bytes of a line (or its end) were seen
  bool skipLineFeed_ = false;    // the last line ended at a carriage return
  bool ended_ = false;
  bool failed_ = false;
};

// The line feeds of the text (up to a 0x1A byte), for the progress of an
// import; -1 on a read error.
std::int64_t countLineFeeds(const ImportLines::ReadBlock& read);

}  // namespace qf::maintenance
