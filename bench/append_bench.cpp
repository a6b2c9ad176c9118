// Key maintenance: appends to a table whose structural index holds three
// tags (ID, UPPER(NAME), HIRED), exclusive, shared in one process and shared
// in four processes at once, against the same appends with no order open and
// against SQLite inserting the same rows into a table with three equivalent
// indexes in one transaction. Before a ratio is printed the table must hold
// every record once with its bytes, and every tag every record with its key,
// in key order (read back from the index file, not through the driver).
// SQLite's page cache is given the memory the driver's index page cache held
// at its peak in the exclusive appends; the driver's budget is the host's
// (QORFOX_INDEX_CACHE_KB, or the driver's default).
//   append_bench [records [exclusive [tags]]]
//     records: default 1,000,000, a tenth as many appended; `exclusive` runs
//     only the exclusive appends (and SQLite's), and `tags` (names joined
//     with commas, of ID, UNAME and HIRED) keeps only those tags: both for
//     profiling.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "bench_support.h"
#include "keyed_table.h"

#ifdef QF_HAVE_SQLITE
#include "sqlite_support.h"
#endif

using namespace qf;
using namespace qf::bench;

namespace {

constexpr int kRuns = 3;
constexpr int kWriters = 4;
constexpr unsigned kBaseSeed = 11;
constexpr unsigned kAddedSeed = 13;
std::vector<const KeyedTag*> kTags = {&kKeyedIdTag, &kKeyedNameTag, &kKeyedHiredTag};

// Keeps the tags whose names the list holds.
void keepTags(const std::string& names) {
  std::erase_if(kTags, [&](const KeyedTag* tag) { return ("," + names + ",").find(std::string(",") + tag->name + ",") == std::string::npos; });
}
constexpr const char* kChildArgument = "--append-writer";

// Appends rows [from, to) of `rows` to the open table and closes it; exits
// with a message when the driver reports anything.
void appendRows(WORKAREA* wa, const KeyedRows& rows, std::size_t from, std::size_t to) {
  const DriverMethodTable& m = engine().methods();
  for (std::size_t i = from; i < to; ++i) {
    m.dbfAppend(wa, 0);
    m.dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(rows.record(i)));
  }
  closeTable(wa);
  if (!engine().mainTask().errors().empty()) {
    std::fprintf(stderr, "appending failed\n");
    printErrors();
    std::exit(2);
  }
}

// One of the writers run together: it opens the table, says it is ready,
// waits until the gate opens (its write end closes), appends its share and
// closes. The opening is not timed, as in one process.
//   --append-writer table records appended from to readyFd gateFd
int writerMain(char** argv) {
  const std::string table = argv[2];
  const std::size_t count = std::strtoull(argv[3], nullptr, 10);
  const std::size_t added = std::strtoull(argv[4], nullptr, 10);
  const std::size_t from = std::strtoull(argv[5], nullptr, 10);
  const std::size_t to = std::strtoull(argv[6], nullptr, 10);
  const int ready = std::atoi(argv[7]);
  const int gate = std::atoi(argv[8]);
  KeyedRows rows = makeKeyedRows(added, static_cast<std::uint32_t>(count + 1), kAddedSeed);
  WORKAREA* wa = openTable(1, table, true);
  char byte = 1;
  if (::write(ready, &byte, 1) != 1) return 2;
  while (::read(gate, &byte, 1) > 0) {
  }
  appendRows(wa, rows, from, to);
  return 0;
}

// Runs `kWriters` processes appending a share of `rows` each to the shared
// table; returns the seconds from opening the gate until the last exited.
double appendTogether(const std::string& table, std::size_t count, std::size_t added) {
  int ready[2], gate[2];
  if (::pipe(ready) != 0 || ::pipe(gate) != 0) std::abort();
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    std::vector<std::string> args = {"append_bench", kChildArgument, table, std::to_string(count), std::to_string(added),
                                     std::to_string(added * w / kWriters), std::to_string(added * (w + 1) / kWriters),
                                     std::to_string(ready[1]), std::to_string(gate[0])};
    pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(gate[1]);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv("/proc/self/exe", argv.data());
      std::_Exit(127);
    }
    writers.push_back(pid);
  }
  ::close(ready[1]);
  ::close(gate[0]);
  for (int w = 0; w < kWriters; ++w) {
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1) {
      std::fprintf(stderr, "a writer process did not start\n");
      std::exit(2);
    }
  }
  Stopwatch watch;
  ::close(gate[1]);
  bool failed = false;
  for (pid_t pid : writers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  double seconds = watch.seconds();
  ::close(ready[0]);
  if (failed) {
    std::fprintf(stderr, "a writer process failed\n");
    std::exit(2);
  }
  return seconds;
}

// Empty when the table holds every base and appended row once, byte for
// byte (in any order: writers run together), and, with `withTags`, each tag
// every record (the slower check, made on a mode's last run).
std::string checkTable(const std::string& table, const std::string& cdx, bool withTags, const KeyedRows& base,
                       const KeyedRows& added) {
  KeyedRows rows = readKeyedTable(table);
  const std::size_t expected = base.count() + added.count();
  if (rows.count() != expected) {
    return "the table holds " + std::to_string(rows.count()) + " records, expected " + std::to_string(expected);
  }
  std::vector<const char*> byId(expected + 1, nullptr);
  for (const KeyedRows* source : {&base, &added}) {
    for (std::size_t i = 0; i < source->count(); ++i) byId[source->id(i)] = source->record(i);
  }
  for (std::size_t i = 0; i < rows.count(); ++i) {
    std::uint32_t id = rows.id(i);
    if (id == 0 || id > expected || byId[id] == nullptr ||
        std::memcmp(byId[id], rows.record(i), kKeyedRecordLength) != 0) {
      return "record " + std::to_string(i + 1) + " is not one of the rows appended, or a second copy";
    }
    byId[id] = nullptr;
  }
  if (!withTags) return "";
  for (const KeyedTag* tag : kTags) {
    std::string wrong = checkStoredTag(cdx, *tag, rows);
    if (!wrong.empty()) return wrong;
  }
  return "";
}

enum class Mode { NoOrder, Exclusive, SharedOne, SharedTogether };

const char* modeName(Mode mode) {
  switch (mode) {
    case Mode::NoOrder: return "append, no order open, exclusive";
    case Mode::Exclusive: return "append with 3 tags, exclusive";
    case Mode::SharedOne: return "append with 3 tags, shared, 1 process";
    case Mode::SharedTogether: return "append with 3 tags, shared, 4 processes";
  }
  return "";
}

#ifdef QF_HAVE_SQLITE
// SQLite inserting the appended rows into the base rows' table with three
// indexes; the best of the runs, each on a fresh copy of the loaded file.
// SQLite's page cache is `cacheKb` kilobytes; `cacheSize` answers its
// cache_size as SQLite reports it.
double sqliteAppends(const std::string& folder, const KeyedRows& base, const KeyedRows& added, std::uint32_t cacheKb,
                     std::int64_t& cacheSize, bool& same) {
  const std::string loaded = folder + "appends-loaded.sqlite";
  const std::string path = folder + "appends.sqlite";
  {
    SqliteDatabase db(loaded);
    createKeyedSqliteTable(db);
    insertKeyedRows(db, keyedColumns(base), 1);
    createKeyedSqliteIndexes(db);
  }
  const std::vector<KeyedColumns> columns = keyedColumns(added);
  const auto expected = static_cast<std::int64_t>(base.count() + added.count());
  double best = 1e9;
  same = true;
  for (int run = 0; run < kRuns; ++run) {
    std::filesystem::copy_file(loaded, path, std::filesystem::copy_options::overwrite_existing);
    SqliteDatabase db(path, true);
    db.exec("PRAGMA cache_size = -" + std::to_string(cacheKb));
    cacheSize = db.integer("PRAGMA cache_size");
    Stopwatch watch;
    insertKeyedRows(db, columns, static_cast<std::int64_t>(base.count()) + 1);
    best = std::min(best, watch.seconds());
    if (!keyedIndexesHold(db, expected)) same = false;
  }
  std::remove(loaded.c_str());
  std::remove(path.c_str());
  return best;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc == 9 && std::strcmp(argv[1], kChildArgument) == 0) return writerMain(argv);
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  if (count == 0) return 1;
  const bool exclusiveOnly = argc > 2 && std::strcmp(argv[2], "exclusive") == 0;
  if (argc > 3) keepTags(argv[3]);
  if (kTags.empty()) return 1;
  const std::size_t appended = std::max<std::size_t>(kWriters, count / 10);
  const std::string folder = scratchFolder();
  const std::string table = folder + "APPENDS.DBF";
  const std::string cdx = folder + "APPENDS.CDX";
  const std::string plainTable = folder + "PLAIN.DBF";
  const std::string indexedTable = folder + "INDEXED.DBF";
  const std::string indexedCdx = folder + "INDEXED.CDX";
  printHeading("%zu records of %zu bytes, %zu appended, in %s\n", count, kKeyedRecordLength, appended, folder.c_str());
  const char* budgetSetting = std::getenv("QORFOX_INDEX_CACHE_KB");
  std::printf("driver index page cache budget %u KB (%s%s)\n", (indexCache(kIndexCacheQuery).budgetBytes + 512u) / 1024u,
              budgetSetting ? "QORFOX_INDEX_CACHE_KB=" : "the driver's default", budgetSetting ? budgetSetting : "");

  const KeyedRows base = makeKeyedRows(count, 1, kBaseSeed);
  const KeyedRows added = makeKeyedRows(appended, static_cast<std::uint32_t>(count + 1), kAddedSeed);
  // The starting files, copied before each run: the table alone, and the
  // table with its three tags.
  test::writeFileBytes(plainTable, keyedTableBytes(base));
  std::filesystem::copy_file(plainTable, indexedTable, std::filesystem::copy_options::overwrite_existing);
  std::remove(indexedCdx.c_str());
  createKeyedTags(indexedTable, kTags);

  int status = 0;
  double seconds[4];
  std::uint32_t peakBytes[4] = {};  // the index page cache's, in this process
  for (Mode mode : {Mode::NoOrder, Mode::Exclusive, Mode::SharedOne, Mode::SharedTogether}) {
    if (exclusiveOnly && mode != Mode::Exclusive) {
      seconds[static_cast<int>(mode)] = 0;
      continue;
    }
    const bool withTags = mode != Mode::NoOrder;
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
      std::filesystem::copy_file(withTags ? indexedTable : plainTable, table, std::filesystem::copy_options::overwrite_existing);
      std::remove(cdx.c_str());
      if (withTags) std::filesystem::copy_file(indexedCdx, cdx);
      if (mode == Mode::SharedTogether) {
        best = std::min(best, appendTogether(table, count, appended));
      } else {
        indexCache(kIndexCacheResetPeak);
        WORKAREA* wa = openTable(1, table, mode == Mode::SharedOne);
        Stopwatch watch;
        appendRows(wa, added, 0, appended);
        best = std::min(best, watch.seconds());
        std::uint32_t& peak = peakBytes[static_cast<int>(mode)];
        peak = std::max(peak, indexCache(kIndexCacheQuery).peakBytes);
      }
      std::string wrong = checkTable(table, cdx, withTags && run == kRuns - 1, base, added);
      if (!wrong.empty()) {
        std::fprintf(stderr, "%s: %s\n", modeName(mode), wrong.c_str());
        status = 3;
        break;
      }
      if (run == kRuns - 1 && !integrityClean(table, modeName(mode))) status = 3;
    }
    seconds[static_cast<int>(mode)] = best;
  }
  const double items = static_cast<double>(appended);
  const double noOrder = seconds[static_cast<int>(Mode::NoOrder)];
  const double exclusive = seconds[static_cast<int>(Mode::Exclusive)];
  const double sharedOne = seconds[static_cast<int>(Mode::SharedOne)];
  const double together = seconds[static_cast<int>(Mode::SharedTogether)];
  const std::uint32_t exclusivePeakKb = (peakBytes[static_cast<int>(Mode::Exclusive)] + 1023u) / 1024u;
  std::printf("driver index page cache peak: %u KB exclusive, %u KB shared in 1 process (each of the 4 processes has "
              "its own)\n",
              exclusivePeakKb, (peakBytes[static_cast<int>(Mode::SharedOne)] + 1023u) / 1024u);
  if (status == 0 && exclusiveOnly) {
    std::printf("%-45s %8.3f s\n", modeName(Mode::Exclusive), exclusive);
  } else if (status == 0) {
    report(modeName(Mode::Exclusive), exclusive, noOrder, "no order open", items);
    report(modeName(Mode::SharedOne), sharedOne, noOrder, "no order open", items);
    report(modeName(Mode::SharedTogether), together, noOrder, "no order open", items);
    report("append with 3 tags, 4 shared processes against 1", together, sharedOne, "1 process", items);
  }
#ifdef QF_HAVE_SQLITE
  bool same = false;
  std::int64_t cacheSize = 0;
  const double sqlite = sqliteAppends(folder, base, added, exclusivePeakKb, cacheSize, same);
  if (!same) status = 3;
  std::printf("SQLite page cache: cache_size = %lld (%u KB, the driver's exclusive peak)\n",
              static_cast<long long>(cacheSize), exclusivePeakKb);
  if (status == 0) {
    report("append with 3 tags, exclusive against SQLite", exclusive, sqlite, "SQLite insert", items);
    if (!exclusiveOnly) report("append with 3 tags, 4 processes against SQLite", together, sqlite, "SQLite insert", items);
  }
#endif
  for (const std::string& file : {table, cdx, plainTable, indexedTable, indexedCdx}) std::remove(file.c_str());
  return status;
}
