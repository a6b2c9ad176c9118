// Small helpers shared by the benchmarks.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/check_entry.h"
#include "frame/index_cache_entry.h"
#include "host/engine.h"

namespace qf::bench {

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

 private:
  std::chrono::steady_clock::time_point start_;
};

// The engine with the driver beside the benchmark executable.
host::Engine& engine();

// Opens `path` in area `number`; aborts with a message on failure.
WORKAREA* openTable(std::uint16_t number, const std::string& path, bool shared);
void closeTable(WORKAREA* wa);
// The driver's integrity check (what the shell's CHECK runs) of the table at
// `path`, opened exclusive in its own area with its structural orders: ""
// when it finds no problem, else its problems, one a line. Benchmarks that
// write run it on what they wrote before any figure counts.
std::string integrityProblems(const std::string& path);
// integrityProblems, said: "CHECK after <what>: no problems" on the
// output, or the problems on the error output and false.
bool integrityClean(const std::string& path, const std::string& what);
// The driver's index page cache figures after `request` (see
// qorfoxIndexCache); ends the program when the driver has no such entry.
IndexCacheFigures indexCache(std::uint16_t request, std::uint32_t kilobytes = 0);

// Prints the errors the driver reported in the main task to stderr.
void printErrors();

// Writes `bytes` to `path` with plain 64 KB writes; returns seconds.
double plainWrite(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Reads `path` with plain 64 KB reads; returns seconds (the bytes are summed
// so the reads cannot be skipped).
double plainRead(const std::string& path, std::uint64_t* checksum);
// Reads `path` one record at a time with pread; returns seconds.
double preadPerRecord(const std::string& path, std::size_t offset, std::size_t recordLength, std::size_t count);

// Prints a benchmark's first line: the build type it was compiled in (the
// figures of an unoptimised or sanitised build say little), then `format`.
[[gnu::format(printf, 1, 2)]] void printHeading(const char* format, ...);

void report(const char* what, double seconds, double floorSeconds, const char* floorName, double items);

// The scratch folder for benchmark files (QORFOX_BENCH_DIR or the system's temporary folder).
std::string scratchFolder();

}  // namespace qf::bench
