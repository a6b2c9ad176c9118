// Index files from arbitrary bytes, opened for a small table through the
// order list: every tag is walked, positioned on records and asked for its
// key numbers and positions, moved through from top and bottom and sought,
// changed by record writes and an append, then rebuilt and walked again. Damaged bytes
// must end in a report, never in a read outside the file or an endless walk.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_host.h"

using namespace qf;

namespace {

// A table of NAME C(8), N N(5,1) and D D with five records.
std::vector<std::uint8_t> smallTable() {
  const char* fields[][3] = {{"NAME", "C", "\x08"}, {"N", "N", "\x05"}, {"D", "D", "\x08"}};
  const char* rows[] = {" pear    -12.5 20240229", " apple     3.019991231", "*fig       0.0        ",
                        " apple   999.920000101", "         -99.9        "};
  const std::uint16_t recordLength = 1 + 8 + 5 + 8;
  const std::uint16_t headerLength = 32 + 3 * 32 + 1;
  std::vector<std::uint8_t> bytes(headerLength, 0);
  bytes[0] = 0x03;
  bytes[1] = 124;
  bytes[2] = bytes[3] = 1;
  bytes[4] = 5;
  std::memcpy(&bytes[8], &headerLength, 2);
  std::memcpy(&bytes[10], &recordLength, 2);
  for (int i = 0; i < 3; ++i) {
    std::uint8_t* d = &bytes[32 + 32 * i];
    std::memcpy(d, fields[i][0], std::strlen(fields[i][0]));
    d[11] = static_cast<std::uint8_t>(fields[i][1][0]);
    d[16] = static_cast<std::uint8_t>(fields[i][2][0]);
    if (i == 1) d[17] = 1;
  }
  bytes[headerLength - 1] = 0x0D;
  for (const char* row : rows) bytes.insert(bytes.end(), row, row + recordLength);
  bytes.push_back(0x1A);
  return bytes;
}

void write(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Go top and skip forward, go bottom and skip back (bounded: a damaged tree
// must not make either endless), and a few seeks.
void navigate(WORKAREA* wa) {
  std::int32_t end = 0;
  dbfGoTop(wa);
  for (int step = 0; step < 12 && dbfEof(wa, &end) && !end; ++step) dbfSkip(wa, 1);
  dbfGoBottom(wa);
  for (int step = 0; step < 12; ++step) dbfSkip(wa, -1);
  dbfSkip(wa, 3);
  dbfSkip(wa, -7);
  for (const char* text : {"apple", "p", "", "zz", "3.0", "19991231"}) {
    // The payload answers the seek: a fresh value for each.
    for (std::int32_t soft : {0, 1}) {
      VALUE key{};
      key.type = kValueText;
      key.length = static_cast<std::uint16_t>(std::strlen(text));
      key.payload.pointer = const_cast<char*>(text);
      dbfSeek(wa, soft, &key);
    }
    dbfSkip(wa, -1);
  }
  std::uint8_t raw[8] = {0xC0, 0x08, 0, 0, 0, 0, 0, 0};
  VALUE bytes{};
  bytes.type = kValueDouble;
  bytes.length = sizeof raw;
  bytes.payload.pointer = raw;
  dbfSeek(wa, 1, &bytes);
}

void visitOrders(WORKAREA* wa) {
  for (std::uint16_t n = 1; n <= wa->orderCount; ++n) {
    VALUE request{};
    std::memcpy(request.payload.bytes, &n, sizeof n);
    VALUE result{};
    DBORDERINFO info{};
    info.bag = &request;
    info.result = &result;
    if (!dbfOrderListFocus(wa, &info)) continue;
    for (std::uint32_t record = 1; record <= 5; ++record) {
      dbfGo(wa, record);
      std::uint32_t keyNumber = 0;
      dbfOrderInfo(wa, 4, &keyNumber);
      double position = 0;
      dbfOrderInfo(wa, 6, &position);
      char key[512];
      dbfOrderInfo(wa, 14, key);
    }
    double position = 0.5;
    dbfOrderInfo(wa, 7, &position);
    navigate(wa);
    char text[512];
    dbfOrderInfo(wa, 2, text);
    dbfOrderInfo(wa, 10, text);
  }
}

// Key-changing writes, a deletion, a recall and an append on the orders as
// the bytes made them: every open order's keys move through the page edits
// (insertion in place, splits, deletions, parents) on the damaged tree.
void edit(WORKAREA* wa) {
  const char* names[] = {"kiwi", "aaaaaaaa", "", "zzzzzzzz"};
  for (std::uint32_t record = 1; record <= 4; ++record) {
    dbfGo(wa, record);
    VALUE value{};
    value.type = kValueText;
    value.length = static_cast<std::uint16_t>(std::strlen(names[record - 1]));
    value.payload.pointer = const_cast<char*>(names[record - 1]);
    dbfPutValue(wa, 1, &value);
  }
  dbfGo(wa, 5);
  dbfDelete(wa);
  dbfGo(wa, 3);
  dbfRecall(wa);
  dbfAppend(wa, 0);
  const char row[] = " plum      7.520240101";
  dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(row));
  dbfFlush(wa);
  navigate(wa);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzHost& h = fuzz::host();
  static const std::string table = h.scratchPath("F.DBF");
  static const std::string bag = h.scratchPath("X.BAG");
  static const std::vector<std::uint8_t> tableBytes = smallTable();
  write(table, tableBytes.data(), tableBytes.size());
  write(bag, data, size);
  WORKAREA* wa = h.newArea(1);
  char alias[] = "F";
  DBOPENINFO open{1, table.c_str(), alias, 0, 0};
  if (dbfOpen(wa, &open)) {
    dbfGo(wa, 1);
    VALUE name{};
    name.payload.pointer = const_cast<char*>(bag.c_str());
    VALUE result{};
    DBORDERINFO info{};
    info.bag = &name;
    info.result = &result;
    if (dbfOrderListAdd(wa, &info)) {
      visitOrders(wa);
      edit(wa);
      if (dbfOrderListRebuild(wa)) visitOrders(wa);
    }
    dbfOrderListClear(wa);
  }
  h.freeArea(1);
  return 0;
}
