// Table open and record reads on arbitrary file bytes: the driver must fail
// cleanly on any header and never read outside its buffers.
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "fuzz_host.h"

using namespace qf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzHost& h = fuzz::host();
  static const std::string path = h.scratchPath("F.DBF");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  WORKAREA* wa = h.newArea(1);
  char alias[] = "F";
  DBOPENINFO info{1, path.c_str(), alias, 0, 0};
  if (dbfOpen(wa, &info)) {
    std::int32_t count = 0;
    dbfRecCount(wa, &count);
    std::uint16_t deleted = 0;
    dbfGoTop(wa);
    for (int i = 0; i < 64; ++i) {
      std::int32_t eof = 0;
      dbfEof(wa, &eof);
      if (eof) break;
      dbfDeleted(wa, &deleted);
      dbfSkip(wa, 1);
    }
    dbfGoBottom(wa);
    dbfDeleted(wa, &deleted);
    dbfGo(wa, static_cast<std::uint32_t>(count / 2));
    dbfDeleted(wa, &deleted);
    dbfDelete(wa);
    dbfAppend(wa, 1);
    char text[300];
    VALUE value{};
    value.payload.pointer = text;
    dbfInfo(wa, 3, &value);
  }
  h.freeArea(1);
  return 0;
}
