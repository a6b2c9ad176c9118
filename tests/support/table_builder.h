// Writes DBF files byte by byte from the format, independent of the driver,
// so tests can open tables made elsewhere and damage them on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qf::test {

class DbfBuilder {
 public:
  DbfBuilder& field(const std::string& name, char type, int length, int decimals = 0);
  // Field texts in field order; numbers are right-aligned, the rest left-aligned.
  DbfBuilder& record(const std::vector<std::string>& values, bool deleted = false);
  DbfBuilder& version(std::uint8_t value);
  DbfBuilder& date(int yearByte, int month, int day);

  std::uint16_t headerLength() const { return static_cast<std::uint16_t>(32 + 32 * fields_.size() + 1); }
  std::uint16_t recordLength() const;
  std::vector<std::uint8_t> bytes() const;
  void write(const std::string& path) const;

 private:
  struct Field {
    std::string name;
    char type;
    int length;
    int decimals;
  };
  std::vector<Field> fields_;
  std::vector<std::string> records_;
  std::uint8_t version_ = 0x03;
  std::uint8_t date_[3] = {124, 1, 2};
};

std::vector<std::uint8_t> readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace qf::test
