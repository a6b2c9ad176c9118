// Memo texts: writing and reading back 100,000 texts of 200 to 5,000 bytes
// through dbfPutValue / dbfGetValue, against plain 64 KB file calls on the
// same bytes.   memo_bench [texts]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "bench_support.h"

using namespace qf;
using namespace qf::bench;

// Appends one record per random text to a new one-field table, closes and reopens it, then walks
// it from the top and compares each text with the one generated at that position. Plain file calls
// on the joined texts are timed first as the floor. Rates are printed only when the texts match,
// their number is right and the integrity check passes; a failed creation exits with 2, the later
// failures with 3.
int main(int argc, char** argv) {
  std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  std::string folder = scratchFolder();
  std::string table = folder + "MEMOS.DBF";
  std::filesystem::remove(table);
  std::filesystem::remove(folder + "MEMOS.FPT");

  std::mt19937 random(7);
  std::vector<std::string> texts(count);
  std::size_t totalBytes = 0;
  for (std::string& text : texts) {
    // 200 + 0..4800, so at most 5000 bytes, which fits the 16-bit length passed below.
    std::size_t length = 200 + random() % 4801;
    text.resize(length);
    // Letters only: with no zero byte inside, the text read back can be compared as a C string.
    for (char& c : text) c = static_cast<char>('a' + random() % 26);
    totalBytes += length;
  }
  printHeading("%zu texts, %.1f MB, in %s\n", count, totalBytes / 1e6, folder.c_str());

  // The floor: the same bytes written and read back with plain calls.
  std::vector<std::uint8_t> all;
  all.reserve(totalBytes);
  for (const std::string& text : texts) all.insert(all.end(), text.begin(), text.end());
  std::string plain = folder + "PLAIN.DAT";
  double writeFloor = plainWrite(plain, all);
  std::uint64_t checksum = 0;
  double readFloor = plainRead(plain, &checksum);
  std::filesystem::remove(plain);

  const DriverMethodTable& m = engine().methods();
  host::Task& task = engine().mainTask();
  WORKAREA* wa = task.newWorkArea(1);
  task.select(1);
  char alias[] = "MEMOS";
  DBOPENINFO info{1, table.c_str(), alias, 0, 0};
  DBFIELDINFO field{"TEXT", kValueMemoText, 0, 10, 0};
  // Each step runs only if the one before succeeded; dbfAddField reports success as 0, the others
  // as nonzero.
  if (!m.dbfNew(wa, &info) || !m.dbfSetFieldExtent(wa, 1) || m.dbfAddField(wa, &field) != 0 || !m.dbfCreate(wa)) {
    std::fprintf(stderr, "cannot create the table\n");
    return 2;
  }
  Stopwatch writeWatch;
  for (std::string& text : texts) {
    m.dbfAppend(wa, 0);
    VALUE value{};
    value.type = kValueMemoText;
    value.length = static_cast<std::uint16_t>(text.size());
    value.payload.pointer = text.data();
    if (!m.dbfPutValue(wa, 1, &value)) {
      std::fprintf(stderr, "write failed\n");
      return 3;
    }
  }
  // Closed before the watch is read, so work done by the close counts as writing.
  m.dbfClose(wa);
  double writeSeconds = writeWatch.seconds();

  wa = openTable(1, table, false);
  Stopwatch readWatch;
  std::size_t index = 0;
  bool same = true;
  for (m.dbfGoTop(wa);; m.dbfSkip(wa, 1)) {
    std::int32_t eof = 0;
    m.dbfEof(wa, &eof);
    if (eof) break;
    VALUE value{};
    value.type = kValueMemoText;
    m.dbfGetValue(wa, 1, &value);
    const char* text = static_cast<const char*>(value.payload.pointer);
    same = same && text != nullptr && texts[index] == text;
    ++index;
    // Called once per record, after the last use of text.
    task.releaseTexts();
  }
  double readSeconds = readWatch.seconds();
  closeTable(wa);
  // The count catches records missing at the end, which same alone would not show.
  if (!same || index != count) {
    std::fprintf(stderr, "read back %zu texts, %s\n", index, same ? "equal" : "some differ");
    return 3;
  }
  if (!integrityClean(table, "the memo writes")) return 3;
  double megabytes = totalBytes / 1e6;
  std::printf("%-36s %7.3f s  %7.1f MB/s   floor %7.3f s  %7.1f MB/s   ratio %6.2fx\n", "write (append + put memo text)",
              writeSeconds, megabytes / writeSeconds, writeFloor, megabytes / writeFloor, writeSeconds / writeFloor);
  std::printf("%-36s %7.3f s  %7.1f MB/s   floor %7.3f s  %7.1f MB/s   ratio %6.2fx\n", "read (skip + get memo text)",
              readSeconds, megabytes / readSeconds, readFloor, megabytes / readFloor, readSeconds / readFloor);
  std::filesystem::remove(table);
  std::filesystem::remove(folder + "MEMOS.FPT");
  return 0;
}
