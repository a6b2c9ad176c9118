/*
 * Builds a whole PNG in memory and writes it with one call. writePng checks the picture, lays its
 * rows out as filtered scanlines, wraps them with storedZlib and hands each part to chunk, which
 * frames it with a length and a checksum. The chunks must go out as IHDR, IDAT, IEND, because
 * readers depend on that order.
 */
#include "ui/gui/png_file.h"

#include <array>
#include <fstream>

namespace qf::test::gui {

namespace {

const std::array<std::uint32_t, 256>& crcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t c = 0xFFFFFFFFu;
  // The low byte of the running value picks the table entry. Starting from all ones makes leading
  // zero bytes change the result.
  for (std::size_t i = 0; i < size; ++i) c = crcTable()[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void putU32BE(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts the data alone, while the checksum covers type and data, so both are joined
// first. Only four characters of type are copied; its terminator stays out.
void chunk(std::vector<std::uint8_t>& file, const char type[5], const std::vector<std::uint8_t>& data) {
  putU32BE(file, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  file.insert(file.end(), typed.begin(), typed.end());
  putU32BE(file, crc32(typed.data(), typed.size()));
}

// A zlib stream of stored blocks holding `raw`.
std::vector<std::uint8_t> storedZlib(const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> out{0x78, 0x01};
  std::size_t at = 0;
  // Runs at least once, so empty input still yields a final block. 70000 bytes become blocks of
  // 65535 and 4465, the second marked last.
  do {
    std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    bool last = at + n == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(~n));
    out.push_back(static_cast<std::uint8_t>(~n >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  // Adler-32 of the uncompressed bytes. Reducing at each step keeps both sums below 65521, so b
  // fits the upper 16 bits.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  putU32BE(out, (b << 16) | a);
  return out;
}

}  // namespace

bool writePng(const std::string& path, const Picture& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgb.size() != static_cast<std::size_t>(picture.width) * picture.height * 3)
    return false;
  std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  putU32BE(header, static_cast<std::uint32_t>(picture.width));
  putU32BE(header, static_cast<std::uint32_t>(picture.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  chunk(file, "IHDR", header);
  std::vector<std::uint8_t> raw;
  std::size_t row = static_cast<std::size_t>(picture.width) * 3;
  for (int y = 0; y < picture.height; ++y) {
    raw.push_back(0);  // no filter
    auto start = picture.rgb.begin() + static_cast<std::ptrdiff_t>(y * row);
    raw.insert(raw.end(), start, start + static_cast<std::ptrdiff_t>(row));
  }
  chunk(file, "IDAT", storedZlib(raw));
  chunk(file, "IEND", {});
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // A file that could not be opened also ends up here as false, since the stream keeps its failed
  // state.
  return static_cast<bool>(out.flush());
}

}  // namespace qf::test::gui
