// The integrity check on arbitrary table and index bytes: the input is a
// 16-bit length, that many bytes of a table file and the rest as its
// structural index. Whatever the bytes, the check (with repair) ends in
// problems or a report, never in a read outside a file or an endless walk.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "fuzz_host.h"
#include "maintenance/integrity_check.h"

using namespace qf;

namespace {

void write(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fuzz::FuzzHost& h = fuzz::host();
  static const std::string table = h.scratchPath("C.DBF");
  static const std::string index = h.scratchPath("C.CDX");
  std::size_t tableBytes = static_cast<std::size_t>(data[0] | data[1] << 8);
  data += 2;
  size -= 2;
  if (tableBytes > size) tableBytes = size;
  write(table, data, tableBytes);
  write(index, data + tableBytes, size - tableBytes);
  WORKAREA* wa = h.newArea(1);
  char alias[] = "C";
  DBOPENINFO open{1, table.c_str(), alias, 0, 0};
  if (dbfOpen(wa, &open)) {
    maintenance::CheckReport report;
    if (maintenance::checkArea(wa, false, report) && report.damageCount() > 0) {
      maintenance::checkArea(wa, true, report);
    }
    dbfClose(wa);
  }
  h.freeArea(1);
  return 0;
}
