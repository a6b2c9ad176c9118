// Table storage: exclusive appends, and natural-order scans reading one field,
// exclusive and shared, each against plain file calls on the same bytes.
//   table_bench [records]      (default 1,000,000 records of 100 bytes)
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "bench_support.h"
#include "support/table_builder.h"

using namespace qf;
using namespace qf::bench;

namespace {

// The widths add up to 99 bytes (8 + 30 + 25 + 10 + 8 + 1 + 17); the deletion flag in front makes
// the 100-byte record. `makeRecord` spells out the same widths by hand, and `scan` reads NAME as
// field 2, so a change here has to be made in both.
test::DbfBuilder layout() {
  test::DbfBuilder b;
  b.field("ID", 'N', 8).field("NAME", 'C', 30).field("CITY", 'C', 25).field("SALARY", 'N', 10, 2);
  b.field("HIRED", 'D', 8).field("ACTIVE", 'L', 1).field("NOTE", 'C', 17);
  return b;
}

// Formats one record, deletion flag first, with no separators. For i = 1 that gives ID 1, "Name
// 7919", "Springfield", 1.50, 19710202, T and "note", each padded to its field width. An ID above
// 99,999,999 would outgrow its 8 columns and shift every later field.
void makeRecord(std::size_t i, char* out) {
  char text[256];
  std::snprintf(text, sizeof text, " %8zu%-30s%-25s%10.2f%04zu%02zu%02zu%c%-17s", i, ("Name " + std::to_string(i * 7919 % 100003)).c_str(),
                "Springfield", static_cast<double>(i % 100000) * 1.5, 1970 + i % 50, 1 + i % 12, 1 + i % 28,
                i % 3 ? 'T' : 'F', "note");
  // Copies exactly 100 bytes, leaving out the terminating NUL, so neighbouring records in the
  // caller's buffer stay intact.
  std::memcpy(out, text, 100);
}

// Walks the table in record order reading NAME; returns seconds.
double scan(WORKAREA* wa, std::size_t expected) {
  const DriverMethodTable& m = engine().methods();
  Stopwatch watch;
  m.dbfGoTop(wa);
  std::size_t seen = 0;
  std::uint64_t sum = 0;
  char name[64];
  for (;;) {
    std::int32_t eof = 0;
    m.dbfEof(wa, &eof);
    if (eof) break;
    VALUE value{};
    value.type = kValueText;
    value.payload.pointer = name;
    m.dbfGetValue(wa, 2, &value);
    // Byte 5 is the first digit after "Name ". Summing it, and testing the sum after the loop,
    // gives the fetched value a use, so the reads can't be dropped as dead work.
    sum += static_cast<unsigned char>(name[5]);
    ++seen;
    m.dbfSkip(wa, 1);
  }
  double seconds = watch.seconds();
  // A scan that stops early or runs long would give a meaningless time, so the program ends with
  // the task's errors instead of a figure.
  if (seen != expected) {
    std::fprintf(stderr, "scan saw %zu records, expected %zu\n", seen, expected);
    for (const auto& e : engine().mainTask().errors()) std::fprintf(stderr, "%s\n", engine().mainTask().formatError(e).c_str());
    std::exit(3);
  }
  if (sum == 1) std::puts("");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  std::string folder = scratchFolder();
  std::string table = folder + "BENCH.DBF";
  std::string plain = folder + "PLAIN.DAT";
  test::DbfBuilder empty = layout();
  std::size_t header = empty.headerLength();
  std::size_t recordLength = empty.recordLength();
  printHeading("%zu records of %zu bytes, header %zu bytes, in %s\n", count, recordLength, header, folder.c_str());

  // The same bytes the driver will write, for the plain-write floor.
  std::vector<std::uint8_t> bytes = empty.bytes();
  // Takes off the empty table's last byte so that the records follow the header directly; the 0x1A
  // end mark goes back on after them.
  bytes.pop_back();
  // The spare byte keeps the buffer non-empty even for a count of 0; the insert below stops at
  // `end() - 1` to leave it out.
  std::vector<char> records(count * recordLength + 1);
  for (std::size_t i = 0; i < count; ++i) makeRecord(i + 1, &records[i * recordLength]);
  bytes.insert(bytes.end(), records.begin(), records.end() - 1);
  bytes.push_back(0x1A);
  // Each figure is the best of three runs: the system's own write-back of
  // earlier files otherwise shows up as noise in the short floors.
  constexpr int kRuns = 3;
  double writeFloor = 1e9, appendSeconds = 1e9;
  const DriverMethodTable& m = engine().methods();
  for (int run = 0; run < kRuns; ++run) {
    writeFloor = std::min(writeFloor, plainWrite(plain, bytes));
    // Rewriting the empty table makes every run append from zero records, not onto the previous
    // run's result.
    empty.write(table);
    WORKAREA* wa = openTable(1, table, false);
    Stopwatch appendWatch;
    for (std::size_t i = 0; i < count; ++i) {
      m.dbfAppend(wa, 0);
      m.dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(&records[i * recordLength]));
    }
    // Closing falls inside the timed span, so writes held back until then count towards the append
    // figure.
    closeTable(wa);
    appendSeconds = std::min(appendSeconds, appendWatch.seconds());
  }
  report("append, exclusive (append + put record)", appendSeconds, writeFloor, "64 KB writes", static_cast<double>(count));
  if (test::readFileBytes(table) != bytes) {
    // The header date is today's in both; anything else differing is a fault.
    std::vector<std::uint8_t> written = test::readFileBytes(table);
    // Bytes 4 to 7 hold the record count, low byte first: 1,000,000 is 40 42 0F 00. The expected
    // bytes still carry the empty table's header, so the count is checked against `count` and the
    // comparison starts at byte 8.
    std::uint32_t stored = written.size() > 8 ? written[4] | (written[5] << 8) | (written[6] << 16) |
                                                    (static_cast<std::uint32_t>(written[7]) << 24)
                                              : 0;
    // The size test comes first, which keeps `std::equal` within both buffers.
    bool same = written.size() == bytes.size() && stored == count &&
                std::equal(written.begin() + 8, written.end(), bytes.begin() + 8);
    if (!same) {
      std::fprintf(stderr, "the appended table %s differs from the expected bytes %s\n", table.c_str(), plain.c_str());
      return 3;
    }
  }

  if (!integrityClean(table, "the appends")) return 3;

  std::uint64_t checksum = 0;
  double readFloor = 1e9, preadFloor = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    readFloor = std::min(readFloor, plainRead(table, &checksum));
    preadFloor = std::min(preadFloor, preadPerRecord(table, header, recordLength, count));
  }
  for (bool shared : {false, true}) {
    double seconds = 1e9;
    for (int run = 0; run < kRuns; ++run) {
      // Opened afresh for each run; `scan` starts its own clock, so opening and closing stay out
      // of the time.
      WORKAREA* area = openTable(1, table, shared);
      seconds = std::min(seconds, scan(area, count));
      closeTable(area);
    }
    report(shared ? "scan, shared (skip + get NAME)" : "scan, exclusive (skip + get NAME)", seconds, readFloor,
           "64 KB reads", static_cast<double>(count));
    if (shared) report("scan, shared against one pread per record", seconds, preadFloor, "pread/record", static_cast<double>(count));
  }
  std::filesystem::remove(plain);
  std::filesystem::remove(table);
  return 0;
}
