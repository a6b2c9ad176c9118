// Memo values on arbitrary memo-file bytes: four records point at blocks
// chosen by the input, whose remaining bytes are the memo file. Reading,
// sizing and rewriting the values must fail cleanly on any file.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "fuzz_host.h"

using namespace qf;

namespace {

void writeTable(const std::string& path, const std::uint8_t* blocks) {
  // One memo field of 10 bytes; four records holding the block numbers.
  std::vector<std::uint8_t> bytes(32 + 32 + 1, 0);
  bytes[0] = 0xF5;
  bytes[1] = 124;
  bytes[2] = 1;
  bytes[3] = 1;
  bytes[4] = 4;
  bytes[8] = 65;
  bytes[10] = 11;
  std::memcpy(&bytes[32], "BODY", 4);
  bytes[32 + 11] = 'M';
  bytes[32 + 16] = 10;
  bytes[64] = 0x0D;
  for (int r = 0; r < 4; ++r) {
    char record[16];
    std::snprintf(record, sizeof record, " %10u", static_cast<unsigned>(blocks[r]));
    bytes.insert(bytes.end(), record, record + 11);
  }
  bytes.push_back(0x1A);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                static_cast<std::streamsize>(bytes.size()));
}

void readValues(WORKAREA* wa) {
  for (std::uint32_t r = 1; r <= 4; ++r) {
    if (!dbfGo(wa, r)) continue;
    VALUE kind{};
    dbfGetValue(wa, 1, &kind);
    VALUE text{};
    text.type = kValueMemoText;
    text.length = static_cast<std::uint16_t>(r * 7);  // widths below and above 10 re-wrap differently
    dbfGetValue(wa, 1, &text);
    if (kind.type == kValueBlob || kind.type == kValuePicture) {
      std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kind.memoLength) + 1);
      VALUE contents{};
      contents.type = kValueBlobContents;
      contents.payload.pointer = buffer.data();
      if (kind.memoLength < (1u << 24)) dbfGetValue(wa, 1, &contents);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  fuzz::FuzzHost& h = fuzz::host();
  static const std::string table = h.scratchPath("M.DBF");
  static const std::string memo = h.scratchPath("M.FPT");
  writeTable(table, data);
  std::ofstream(memo, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 4), static_cast<std::streamsize>(size - 4));
  WORKAREA* wa = h.newArea(1);
  char alias[] = "M";
  DBOPENINFO info{1, table.c_str(), alias, 0, 0};
  if (dbfOpen(wa, &info)) {
    readValues(wa);
    // A rewrite of the first value, then everything read again.
    if (dbfGo(wa, 1)) {
      char text[] = "a new text that needs more than one block of sixty-four bytes to hold it";
      VALUE value{};
      value.type = kValueMemoText;
      value.length = sizeof text - 1;
      value.payload.pointer = text;
      dbfPutValue(wa, 1, &value);
      dbfFlush(wa);
    }
    readValues(wa);
  }
  h.freeArea(1);
  return 0;
}
