/*
 * Builds memo files in memory, block by block, and reads values back out of such files. value()
 * appends an entry to the body and returns its block number; picture() and blob() put a marker
 * before the data and go through value(); bytes() sets the header in front of the body. The
 * optional lengths, storedBlockSize and nextFree change only the numbers written, not the layout,
 * so a file can claim something other than what it holds.
 */
#include "support/memo_builder.h"

#include <cstring>

#include "support/table_builder.h"

namespace qf::test {

namespace {

// Big-endian, highest byte first: 64 becomes 00 00 00 40. The four bytes must already exist in
// `out`.
void putBE(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::uint32_t getBE(const std::vector<std::uint8_t>& in, std::size_t at) {
  return (static_cast<std::uint32_t>(in[at]) << 24) | (in[at + 1] << 16) | (in[at + 2] << 8) | in[at + 3];
}

}  // namespace

// The first values follow a 512-byte header: blocks of 64 start at 512 / 64 = 8, blocks of 1024 at
// 1. The block size must not be 0, as it is a divisor.
MemoBuilder::MemoBuilder(std::uint32_t blockSize)
    : blockSize_(blockSize), next_(blockSize > 512 ? 1 : 512 / blockSize), bodyStart_(next_) {}

std::uint32_t MemoBuilder::value(const std::string& data, std::uint32_t type,
                                 std::optional<std::uint32_t> headerLength) {
  std::uint32_t block = next_;
  // body_ leaves out the header, so offsets in it count from bodyStart_, while block numbers count
  // from the start of the file.
  std::size_t at = static_cast<std::size_t>(block - bodyStart_) * blockSize_;
  std::size_t size = 8 + data.size();
  // Also fills the rest of the previous value's last block with zeros.
  body_.resize(at + size, 0);
  putBE(body_, at, type);
  putBE(body_, at + 4, headerLength.value_or(static_cast<std::uint32_t>(data.size())));
  std::memcpy(body_.data() + at + 8, data.data(), data.size());
  // Rounds up to whole blocks: 60 bytes of data and the 8 before them make 68, and (68 + 63) / 64
  // = 2 blocks. An empty value still takes at least one.
  next_ = block + static_cast<std::uint32_t>((size + blockSize_ - 1) / blockSize_);
  return block;
}

// Sixteen bytes: the text, a zero, three fixed bytes and the length, lowest byte first, unlike the
// big-endian numbers of the entry itself. `text8` must have at least eight characters, as exactly
// eight are copied.
std::string MemoBuilder::marker(const char* text8, std::uint32_t length) {
  std::string m(16, '\0');
  std::memcpy(m.data(), text8, 8);
  m[9] = 0x1A;
  m[10] = 0x0B;
  m[11] = 0x0C;
  for (int i = 0; i < 4; ++i) m[12 + i] = static_cast<char>(length >> (8 * i));
  return m;
}

// The marker counts the data alone, the entry header the marker too: 100 bytes of data give 100
// and 116.
std::uint32_t MemoBuilder::picture(const std::string& data, std::optional<std::uint32_t> markerLength) {
  return value(marker("@QORPIC@", markerLength.value_or(static_cast<std::uint32_t>(data.size()))) + data);
}

std::uint32_t MemoBuilder::blob(const std::string& data, std::optional<std::uint32_t> markerLength) {
  return value(marker("@R_BLOB@", markerLength.value_or(static_cast<std::uint32_t>(data.size()))) + data);
}

MemoBuilder& MemoBuilder::storedBlockSize(std::uint32_t value) {
  storedBlockSize_ = value;
  return *this;
}

MemoBuilder& MemoBuilder::nextFree(std::uint32_t block) {
  nextFree_ = block;
  return *this;
}

MemoBuilder& MemoBuilder::headerNote(const std::string& text) {
  note_ = text;
  return *this;
}

MemoBuilder& MemoBuilder::padLastBlock(bool pad) {
  pad_ = pad;
  return *this;
}

std::vector<std::uint8_t> MemoBuilder::bytes() const {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(bodyStart_) * blockSize_, 0);
  if (out.size() < 512) out.resize(512, 0);
  putBE(out, 0, nextFree_.value_or(next_));
  putBE(out, 4, storedBlockSize_.value_or(blockSize_));
  std::memcpy(out.data() + 8, note_.data(), std::min<std::size_t>(note_.size(), out.size() - 8));
  // Cuts the header back to whole blocks, so that block numbers match file offsets even when the
  // size does not divide 512: blocks of 100 start at 5 * 100 = 500.
  out.resize(static_cast<std::size_t>(bodyStart_) * blockSize_);
  out.insert(out.end(), body_.begin(), body_.end());
  // Without padding the file ends at the last byte of the last value, short of the block that
  // next_ names.
  if (pad_) out.resize(static_cast<std::size_t>(next_) * blockSize_, 0);
  return out;
}

void MemoBuilder::write(const std::string& path) const { writeFileBytes(path, bytes()); }

// This and memoBlockSize give 0 for a file too short to hold both numbers.
std::uint32_t memoNextFree(const std::vector<std::uint8_t>& file) { return file.size() >= 8 ? getBE(file, 0) : 0; }
std::uint32_t memoBlockSize(const std::vector<std::uint8_t>& file) { return file.size() >= 8 ? getBE(file, 4) : 0; }

std::optional<std::string> memoValueAt(const std::vector<std::uint8_t>& file, std::uint32_t block,
                                       std::uint32_t blockSize) {
  // Computed in 64 bits, so that a huge block number or length cannot wrap around and pass the two
  // bounds checks.
  std::uint64_t at = static_cast<std::uint64_t>(block) * blockSize;
  if (at + 8 > file.size()) return std::nullopt;
  std::uint32_t length = getBE(file, static_cast<std::size_t>(at) + 4);
  if (at + 8 + length > file.size()) return std::nullopt;
  return std::string(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                     file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
}

}  // namespace qf::test
