/*
 * Writes a two-field table beside a memo file and moves memo values in and out through driver
 * calls on VALUE structures. The type set in a zeroed VALUE selects what is asked for, and the
 * text and contents reads turn a missing answer into an empty optional. storedBlocks bypasses the
 * driver and reads the table file itself, relying on the field layout that writeMemoTable creates.
 */
#include "memo/memo_fixture.h"

#include <cstdlib>
#include <cstring>

namespace qf::test {

namespace {

// The deletion mark, ID and NOTE make 15 bytes, and the header below comes to 97. Both must follow
// the fields in writeMemoTable, or storedBlocks reads the wrong bytes.
constexpr std::uint16_t kRecordLength = 1 + 4 + 10;
constexpr std::uint16_t kHeaderLength = 32 + 2 * 32 + 1;

}  // namespace

void MemoTest::writeMemoTable(const std::vector<std::uint32_t>& blocks, const MemoBuilder& memo) {
  DbfBuilder table;
  table.version(0xF5).field("ID", 'N', 4).field("NOTE", 'M', 10);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    table.record({std::to_string(i + 1), blocks[i] != 0 ? std::to_string(blocks[i]) : ""});
  }
  table.write(path("MEMO.DBF"));
  memo.write(path("MEMO.FPT"));
}

WORKAREA* MemoTest::openMemoTable(bool shared) { return openTable("MEMO.DBF", nullptr, shared); }

// An empty text comes back as "" because its pointer is set; only a failed call or a null pointer
// gives nothing.
std::optional<std::string> MemoTest::memoText(WORKAREA* wa, std::uint16_t field, std::uint16_t width) {
  VALUE value{};
  value.type = kValueMemoText;
  value.length = width;
  if (m().dbfGetValue(wa, field, &value) != 1 || value.payload.pointer == nullptr) return std::nullopt;
  // The memo-length word says how long the text is; it may hold 00 bytes.
  const char* text = static_cast<const char*>(value.payload.pointer);
  EXPECT_EQ(text[value.memoLength], '\0') << "the text is terminated after its length";
  return std::string(text, value.memoLength);
}

std::uint16_t MemoTest::putMemoText(WORKAREA* wa, const std::string& text, std::uint16_t field) {
  VALUE value{};
  value.type = kValueMemoText;
  value.length = static_cast<std::uint16_t>(text.size());
  std::string copy = text;
  value.payload.pointer = copy.data();
  return m().dbfPutValue(wa, field, &value);
}

VALUE MemoTest::typeOf(WORKAREA* wa, std::uint16_t field) {
  VALUE value{};
  // The preset length shows up in a comparison if the driver leaves the field alone.
  value.memoLength = 12345;
  m().dbfGetValue(wa, field, &value);
  return value;
}

// The type request comes first because it gives the size for the buffer. A length of 0 counts as
// nothing, so an empty value and an absent one look alike here.
std::optional<std::string> MemoTest::blobContents(WORKAREA* wa, std::uint16_t field) {
  VALUE kind = typeOf(wa, field);
  std::string buffer(kind.memoLength + 1, '\0');
  VALUE value{};
  value.type = kValueBlobContents;
  value.payload.pointer = buffer.data();
  value.memoLength = 777;
  if (m().dbfGetValue(wa, field, &value) != 1 || value.memoLength == 0) return std::nullopt;
  if (value.memoLength > kind.memoLength) return std::nullopt;  // would have overrun the buffer
  return buffer.substr(0, value.memoLength);
}

std::uint16_t MemoTest::putBlobContents(WORKAREA* wa, const std::string& data, std::uint16_t field) {
  std::string copy = data;
  VALUE value{};
  value.type = kValueBlobContents;
  value.payload.pointer = copy.data();
  value.memoLength = static_cast<std::uint32_t>(copy.size());
  return m().dbfPutValue(wa, field, &value);
}

std::vector<std::uint32_t> MemoTest::storedBlocks() {
  std::vector<std::uint8_t> bytes = readFileBytes(path("MEMO.DBF"));
  std::vector<std::uint32_t> blocks;
  // NOTE is bytes 5 to 14 of a record. A blank field converts to 0, and a tail shorter than a
  // record is ignored.
  for (std::size_t at = kHeaderLength; at + kRecordLength <= bytes.size(); at += kRecordLength) {
    std::string field(bytes.begin() + static_cast<std::ptrdiff_t>(at + 5),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + 15));
    blocks.push_back(static_cast<std::uint32_t>(std::strtoul(field.c_str(), nullptr, 10)));
  }
  return blocks;
}

std::string MemoTest::bitmapFile(char shade) {
  // Two 24-bit pixels take 6 bytes, padded to 8 per row, so two rows need 16.
  std::string dib(40 + 16, '\0');
  dib[0] = 40;
  dib[4] = 2;
  dib[8] = 2;
  dib[12] = 1;
  dib[14] = 24;
  // The index starts at 40, so a shade of 0x80 makes the first pixel byte 0xA8.
  for (std::size_t i = 40; i < dib.size(); ++i) dib[i] = static_cast<char>(shade + i);
  std::string header = "BM" + std::string(12, '\0');
  header[2] = static_cast<char>(14 + dib.size());
  header[10] = 14 + 40;
  return header + dib;
}

}  // namespace qf::test
