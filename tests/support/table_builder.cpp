/*
 * Collects field descriptions and finished record texts, and turns them into a DBF image only when
 * `bytes` is called. Records are laid out at the moment they are added, so fields have to be
 * declared before the first record. Version and date may be set at any time before the image is
 * made.
 */
#include "support/table_builder.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace qf::test {

DbfBuilder& DbfBuilder::field(const std::string& name, char type, int length, int decimals) {
  fields_.push_back({name, type, length, decimals});
  return *this;
}

DbfBuilder& DbfBuilder::version(std::uint8_t value) {
  version_ = value;
  return *this;
}

DbfBuilder& DbfBuilder::date(int yearByte, int month, int day) {
  date_[0] = static_cast<std::uint8_t>(yearByte);
  date_[1] = static_cast<std::uint8_t>(month);
  date_[2] = static_cast<std::uint8_t>(day);
  return *this;
}

// The 1 is the deletion byte ahead of the fields: widths 10, 3, 8 and 1 give 23.
std::uint16_t DbfBuilder::recordLength() const {
  int length = 1;
  for (const Field& f : fields_) length += f.length;
  return static_cast<std::uint16_t>(length);
}

// Missing values become blanks, values past the last field are ignored, and one longer than its
// field loses its end.
DbfBuilder& DbfBuilder::record(const std::vector<std::string>& values, bool deleted) {
  std::string bytes(1, deleted ? '*' : ' ');
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Field& f = fields_[i];
    std::string value = i < values.size() ? values[i] : "";
    if (value.size() > static_cast<std::size_t>(f.length)) value.resize(static_cast<std::size_t>(f.length));
    std::string pad(static_cast<std::size_t>(f.length) - value.size(), ' ');
    bytes += (f.type == 'N' || f.type == 'F') ? pad + value : value + pad;
  }
  records_.push_back(bytes);
  return *this;
}

std::vector<std::uint8_t> DbfBuilder::bytes() const {
  std::vector<std::uint8_t> out(headerLength(), 0);
  out[0] = version_;
  std::memcpy(&out[1], date_, 3);
  std::uint32_t count = static_cast<std::uint32_t>(records_.size());
  // Low byte first, as for the two lengths below.
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(count >> (8 * i));
  out[8] = static_cast<std::uint8_t>(headerLength());
  out[9] = static_cast<std::uint8_t>(headerLength() >> 8);
  out[10] = static_cast<std::uint8_t>(recordLength());
  out[11] = static_cast<std::uint8_t>(recordLength() >> 8);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    std::uint8_t* d = &out[32 + 32 * i];
    // At most ten name bytes are copied, so the eleventh stays zero and ends the name.
    std::memcpy(d, fields_[i].name.data(), std::min<std::size_t>(10, fields_[i].name.size()));
    d[11] = static_cast<std::uint8_t>(fields_[i].type);
    // Character fields use both bytes for the length, so 8183 (0x1FF7) is stored as F7 1F; for the
    // other types the second byte holds the decimals.
    if (fields_[i].type == 'C') {
      d[16] = static_cast<std::uint8_t>(fields_[i].length);
      d[17] = static_cast<std::uint8_t>(fields_[i].length >> 8);
    } else {
      d[16] = static_cast<std::uint8_t>(fields_[i].length);
      d[17] = static_cast<std::uint8_t>(fields_[i].decimals);
    }
  }
  // `headerLength` counts this terminator as its last byte, right after the descriptors.
  out[headerLength() - 1] = 0x0D;
  for (const std::string& r : records_) out.insert(out.end(), r.begin(), r.end());
  out.push_back(0x1A);
  return out;
}

void DbfBuilder::write(const std::string& path) const { writeFileBytes(path, bytes()); }

// A file that cannot be opened reads as no bytes.
std::vector<std::uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qf::test
