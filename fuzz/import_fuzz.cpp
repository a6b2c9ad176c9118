// Importing arbitrary text: the first byte picks the kind (delimited or
// fixed-width), the rest is the file. Every line must come in or be passed
// over cleanly, whatever quotes, line ends, 0x1A and NUL bytes it holds; the
// table is read back afterwards and must be whole.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "fuzz_host.h"

using namespace qf;

namespace {

// NAME C 6, NOTE M 10, QTY N 5 1, DAY D 8, OK L 1, RATE F 4 2: every kind of
// field the import fills or passes over, in a record of 35 bytes.
void writeTable(const std::string& path) {
  struct Field {
    const char* name;
    char type;
    std::uint8_t length, decimals;
  } fields[] = {{"NAME", 'C', 6, 0}, {"NOTE", 'M', 10, 0}, {"QTY", 'N', 5, 1},
                {"DAY", 'D', 8, 0},  {"OK", 'L', 1, 0},    {"RATE", 'F', 4, 2}};
  std::vector<std::uint8_t> bytes(32, 0);
  std::uint16_t headerLength = 32 + 32 * 6 + 1;
  bytes[0] = 0xF5;
  bytes[1] = 124;
  bytes[2] = 1;
  bytes[3] = 1;
  bytes[8] = headerLength & 0xFF;
  bytes[9] = headerLength >> 8;
  bytes[10] = 35;
  for (const Field& f : fields) {
    std::uint8_t descriptor[32] = {};
    std::memcpy(descriptor, f.name, std::strlen(f.name));
    descriptor[11] = static_cast<std::uint8_t>(f.type);
    descriptor[16] = f.length;
    descriptor[17] = f.decimals;
    bytes.insert(bytes.end(), descriptor, descriptor + 32);
  }
  bytes.push_back(0x0D);
  bytes.push_back(0x1A);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                static_cast<std::streamsize>(bytes.size()));
}

void writeMemo(const std::string& path) {
  std::vector<char> header(512, 0);
  header[3] = 8;
  header[7] = 64;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(header.data(), static_cast<std::streamsize>(header.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  fuzz::FuzzHost& h = fuzz::host();
  static const std::string table = h.scratchPath("I.DBF");
  static const std::string memo = h.scratchPath("I.FPT");
  static const std::string text = h.scratchPath("I.TXT");
  writeTable(table);
  writeMemo(memo);
  std::ofstream(text, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  WORKAREA* wa = h.newArea(1);
  char alias[] = "I";
  DBOPENINFO info{1, table.c_str(), alias, 0, 0};
  if (dbfOpen(wa, &info)) {
    DBTRANSINFO transfer{};
    transfer.textFile = text.c_str();
    transfer.textKind = (data[0] & 1) ? kTextFixedWidth : kTextDelimited;
    dbfTrans(wa, &transfer);
    dbfFlush(wa);
    std::int32_t count = 0;
    dbfRecCount(wa, &count);
    for (std::int32_t r = 1; r <= count && r <= 64; ++r) {
      if (!dbfGo(wa, static_cast<std::uint32_t>(r))) break;
      for (std::uint16_t f = 1; f <= 6; ++f) {
        char buffer[64];
        VALUE value{};
        value.type = f == 2 ? kValueMemoText : kValueText;
        value.length = sizeof buffer - 1;
        value.payload.pointer = buffer;
        dbfGetValue(wa, f, &value);
      }
    }
  }
  h.freeArea(1);
  return 0;
}
