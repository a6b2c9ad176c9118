/*
 * Gives the benchmark programs one shared engine, helpers that open, close and check tables
 * through it, raw file timings to compare against, and uniform result lines. The engine starts at
 * the first call that needs it, and the table, check, cache and error helpers all work through it
 * and its main task. A failed start or open ends the process with status 2, so callers go on
 * without checking for it. The plain read and write helpers touch just the file system and never
 * start the engine.
 */
#include "bench_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

// CMAKE_BUILD_TYPE, set by bench/CMakeLists.txt.
#ifndef QF_BUILD_TYPE
#define QF_BUILD_TYPE "unknown"
#endif

namespace qf::bench {

host::Engine& engine() {
  // The lambda runs once, on the first call, and the static keeps the engine until the process
  // exits.
  static std::unique_ptr<host::Engine> instance = [] {
    std::string error;
    auto started = host::Engine::start("", &error);
    if (!started) {
      std::fprintf(stderr, "cannot start the engine: %s\n", error.c_str());
      std::exit(2);
    }
    return started;
  }();
  return *instance;
}

WORKAREA* openTable(std::uint16_t number, const std::string& path, bool shared) {
  host::Task& task = engine().mainTask();
  // An area already made under this number is used again, so repeated runs can open and close the
  // same number.
  WORKAREA* wa = task.workArea(number) ? task.workArea(number) : task.newWorkArea(number);
  task.select(number);
  DBOPENINFO info{number, path.c_str(), nullptr, shared, 0};
  if (!engine().methods().dbfOpen(wa, &info)) {
    printErrors();
    std::exit(2);
  }
  return wa;
}

void closeTable(WORKAREA* wa) { engine().methods().dbfClose(wa); }

namespace {

constexpr std::uint16_t kCheckArea = 240;  // clear of the areas the benchmarks use

// The context is the string integrityProblems passes in. Lines of other kinds are dropped, so a
// string still empty at the end means no problem was reported.
void QF_CALL collectProblem(void* context, const CheckLine* line) {
  if (line->kind != kCheckProblem) return;
  auto* text = static_cast<std::string*>(context);
  *text += line->line;
  *text += '\n';
}

}  // namespace

std::string integrityProblems(const std::string& path) {
  auto entry = engine().driver().entryPoints().checkArea;
  // A missing entry comes back as a problem text, so integrityClean treats a check that cannot be
  // made as failed.
  if (entry == nullptr) return "the driver has no integrity check\n";
  WORKAREA* wa = openTable(kCheckArea, path, false);
  std::string problems;
  // Without this line a check that gave up before reporting anything would pass for a table with
  // no problems.
  if (entry(wa, 0, collectProblem, &problems) != 1) problems += "the integrity check could not run\n";
  closeTable(wa);
  return problems;
}

bool integrityClean(const std::string& path, const std::string& what) {
  const std::string problems = integrityProblems(path);
  if (problems.empty()) {
    std::printf("CHECK after %s: no problems\n", what.c_str());
    return true;
  }
  std::fprintf(stderr, "CHECK after %s found:\n%s", what.c_str(), problems.c_str());
  return false;
}

IndexCacheFigures indexCache(std::uint16_t request, std::uint32_t kilobytes) {
  IndexCacheFigures figures{};
  auto entry = engine().driver().entryPoints().indexCache;
  if (entry == nullptr || entry(request, kilobytes, &figures) != 1) {
    std::fprintf(stderr, "the driver has no index cache entry\n");
    std::exit(2);
  }
  return figures;
}

void printErrors() {
  host::Task& task = engine().mainTask();
  // The first few tell what went wrong; a loop of failing calls repeats them.
  constexpr std::size_t kShown = 5;
  const auto& errors = task.errors();
  for (std::size_t i = 0; i < errors.size() && i < kShown; ++i) std::fprintf(stderr, "%s\n", task.formatError(errors[i]).c_str());
  // With 8 errors, five are printed and then the total of 8; with five or fewer there is no total.
  if (errors.size() > kShown) std::fprintf(stderr, "... %zu errors in all\n", errors.size());
}

double plainWrite(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  Stopwatch watch;
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  // The last piece may be short: 150,000 bytes go out as 65,536, 65,536 and 18,928.
  for (std::size_t at = 0; at < bytes.size(); at += 65536) {
    std::size_t n = std::min<std::size_t>(65536, bytes.size() - at);
    if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) std::abort();
  }
  ::close(fd);
  return watch.seconds();
}

double plainRead(const std::string& path, std::uint64_t* checksum) {
  Stopwatch watch;
  int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<std::uint8_t> buffer(65536);
  std::uint64_t sum = 0;
  for (;;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got <= 0) break;
    // Adds one byte in 64, 1,024 for a full buffer, which keeps the summing small beside the
    // reading.
    for (ssize_t i = 0; i < got; i += 64) sum += buffer[static_cast<std::size_t>(i)];
  }
  ::close(fd);
  *checksum = sum;
  return watch.seconds();
}

double preadPerRecord(const std::string& path, std::size_t offset, std::size_t recordLength, std::size_t count) {
  Stopwatch watch;
  int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<std::uint8_t> buffer(recordLength);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // With an offset of 500 and records of 100 bytes, i = 3 reads at 800. The sum takes buffer[1],
    // so a record needs at least 2 bytes.
    if (::pread(fd, buffer.data(), recordLength, static_cast<off_t>(offset + i * recordLength)) !=
        static_cast<ssize_t>(recordLength))
      std::abort();
    sum += buffer[1];
  }
  ::close(fd);
  // Gives the sum a visible use, so the additions cannot be dropped as dead code; a sum of 42
  // merely prints an empty line.
  if (sum == 42) std::puts("");
  return watch.seconds();
}

void printHeading(const char* format, ...) {
  std::printf("%s build: ", *QF_BUILD_TYPE ? QF_BUILD_TYPE : "no type");
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
}

// A ratio above 1 means slower than the floor: 2 s for 100,000 items against a floor of 0.5 s
// prints 50,000 /s and 4.00x.
void report(const char* what, double seconds, double floorSeconds, const char* floorName, double items) {
  std::printf("%-44s %8.3f s  %10.0f /s   floor (%s) %7.3f s   ratio %6.2fx\n", what, seconds, items / seconds,
              floorName, floorSeconds, seconds / floorSeconds);
}

std::string scratchFolder() {
  const char* folder = std::getenv("QORFOX_BENCH_DIR");
  // An unset or empty variable falls back to the temporary folder. The slash added on return lets
  // callers append a file name directly.
  std::filesystem::path path = folder && *folder ? folder : std::filesystem::temp_directory_path() / "qorfox-bench";
  std::filesystem::create_directories(path);
  return path.string() + "/";
}

}  // namespace qf::bench
