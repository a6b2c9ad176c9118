// Writes memo (FPT) files byte by byte from the format, independent of the
// driver, and reads values back out of such bytes: tests use it to make
// memo files another program might have written and to check what the
// driver wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qf::test {

class MemoBuilder {
 public:
  explicit MemoBuilder(std::uint32_t blockSize = 64);

  // A value at the next free block; its block number. The block header's
  // length is the data's size unless `headerLength` says otherwise.
  std::uint32_t value(const std::string& data, std::uint32_t type = 1,
                      std::optional<std::uint32_t> headerLength = std::nullopt);
  std::uint32_t text(const std::string& text) { return value(text); }
  // Binary values behind their 16-byte marker; `markerLength` overrides the
  // length the marker states.
  std::uint32_t picture(const std::string& data, std::optional<std::uint32_t> markerLength = std::nullopt);
  std::uint32_t blob(const std::string& data, std::optional<std::uint32_t> markerLength = std::nullopt);

  // What the header says, when it should say something else than the layout.
  MemoBuilder& storedBlockSize(std::uint32_t value);
  MemoBuilder& nextFree(std::uint32_t block);
  // Text in the header's unused bytes, after the two words.
  MemoBuilder& headerNote(const std::string& text);
  // Pads the file to a whole block after the last value.
  MemoBuilder& padLastBlock(bool pad);

  std::uint32_t blockSize() const { return blockSize_; }
  std::vector<std::uint8_t> bytes() const;
  void write(const std::string& path) const;

  // The 16-byte marker of a binary value.
  static std::string marker(const char* text8, std::uint32_t length);

 private:
  std::uint32_t blockSize_;
  std::uint32_t next_;
  std::optional<std::uint32_t> storedBlockSize_;
  std::optional<std::uint32_t> nextFree_;
  std::string note_;
  bool pad_ = false;
  std::vector<std::uint8_t> body_;   // the file from its first value on
  std::uint32_t bodyStart_;          // the first value's block
};

// Reading memo file bytes without the driver.
std::uint32_t memoNextFree(const std::vector<std::uint8_t>& file);
std::uint32_t memoBlockSize(const std::vector<std::uint8_t>& file);
// The data of the value at `block` (after its block header), or nothing
// when the file cannot hold it.
std::optional<std::string> memoValueAt(const std::vector<std::uint8_t>& file, std::uint32_t block,
                                       std::uint32_t blockSize);

}  // namespace qf::test
