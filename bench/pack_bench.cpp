// Pack: dbfPack of the keyed table with 10 % of its records deleted and
// three tags (ID, UPPER(NAME), HIRED) in its structural index, against the
// floor of copying the kept records to another file with plain 64 KB reads
// and writes, and against SQLite doing the same work on the same rows with
// three equivalent indexes (DELETE of the same rows, then VACUUM). Each side
// the best of 3 runs on fresh copies of the files. Before a ratio is printed
// the packed table must hold exactly the kept records in their order, and
// each tag every kept record with its key, read back from the files; SQLite
// must hold as many rows in each index.
//   pack_bench [records]    (default 1,000,000)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "keyed_table.h"
#include "platform/platform.h"

#ifdef QF_HAVE_SQLITE
#include "sqlite_support.h"
#endif

using namespace qf;
using namespace qf::bench;

namespace {

constexpr int kRuns = 3;
constexpr unsigned kSeed = 17;
const std::vector<const KeyedTag*> kTags = {&kKeyedIdTag, &kKeyedNameTag, &kKeyedHiredTag};

// Every tenth record goes (rowid 4, 14, 24, ...): spread through the file, so
// that nearly every record moves.
bool deleted(std::size_t i) { return i % 10 == 3; }

KeyedRows keptRows(const KeyedRows& rows) {
  KeyedRows kept;
  for (std::size_t i = 0; i < rows.count(); ++i) {
    if (!deleted(i)) kept.records.insert(kept.records.end(), rows.record(i), rows.record(i) + kKeyedRecordLength);
  }
  return kept;
}

// The floor: the kept records copied to another file, 64 KB at a time.
double copyKept(const std::string& from, const std::string& to, std::size_t header, std::size_t& copied) {
  Stopwatch watch;
  platform::OpenResult in = platform::openFile(from.c_str(), platform::FileAccess::readOnly,
                                               platform::FileShare::exclusive, platform::FileCreate::openExisting);
  platform::OpenResult out = platform::openFile(to.c_str(), platform::FileAccess::readWrite,
                                                platform::FileShare::exclusive, platform::FileCreate::createAlways);
  if (in.handle == platform::kInvalidFile || out.handle == platform::kInvalidFile) {
    std::fprintf(stderr, "the floor's files cannot be opened\n");
    std::exit(1);
  }
  constexpr std::size_t kChunk = 64 * 1024 / kKeyedRecordLength * kKeyedRecordLength;
  std::vector<char> buffer(header + kChunk);
  std::vector<char> kept(kChunk);
  std::int64_t got = platform::readAt(in.handle, 0, buffer.data(), header);
  std::int64_t written = platform::writeAt(out.handle, 0, buffer.data(), header);
  std::int64_t readAt = static_cast<std::int64_t>(header);
  copied = 0;
  while ((got = platform::readAt(in.handle, readAt, buffer.data(), kChunk)) >= static_cast<std::int64_t>(kKeyedRecordLength)) {
    readAt += got;
    std::size_t keep = 0;
    for (std::size_t at = 0; at + kKeyedRecordLength <= static_cast<std::size_t>(got); at += kKeyedRecordLength) {
      if (buffer[at] != '*') {
        std::memcpy(kept.data() + keep, buffer.data() + at, kKeyedRecordLength);
        keep += kKeyedRecordLength;
        ++copied;
      }
    }
    written += platform::writeAt(out.handle, written, kept.data(), keep);
  }
  platform::closeFile(in.handle);
  platform::closeFile(out.handle);
  return watch.seconds();
}

#ifdef QF_HAVE_SQLITE
// SQLite deleting the same rows from the same table with three indexes, then
// VACUUM; the best of the runs, each on a fresh copy of the loaded file.
double sqlitePack(const std::string& folder, const KeyedRows& rows, std::size_t kept, bool& same) {
  const std::string loaded = folder + "pack-loaded.sqlite";
  const std::string path = folder + "pack.sqlite";
  {
    SqliteDatabase db(loaded);
    createKeyedSqliteTable(db);
    insertKeyedRows(db, keyedColumns(rows), 1);
    createKeyedSqliteIndexes(db);
  }
  double best = 1e9;
  same = true;
  for (int run = 0; run < kRuns; ++run) {
    std::filesystem::copy_file(loaded, path, std::filesystem::copy_options::overwrite_existing);
    SqliteDatabase db(path, true);
    Stopwatch watch;
    db.exec("DELETE FROM t WHERE rowid % 10 = 4");
    db.exec("VACUUM");
    best = std::min(best, watch.seconds());
    if (!keyedIndexesHold(db, static_cast<std::int64_t>(kept))) same = false;
  }
  std::remove(loaded.c_str());
  std::remove(path.c_str());
  return best;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  if (count == 0) return 1;
  const std::string folder = scratchFolder();
  const std::string source = folder + "LOADED.DBF";
  const std::string sourceCdx = folder + "LOADED.CDX";
  const std::string table = folder + "PACKED.DBF";
  const std::string cdx = folder + "PACKED.CDX";
  const std::string copy = folder + "COPY.DBF";
  printHeading("%zu records of %zu bytes, 10 %% deleted, three tags, in %s\n", count, kKeyedRecordLength,
               folder.c_str());

  const KeyedRows rows = makeKeyedRows(count, 1, kSeed);
  std::vector<std::uint8_t> bytes = keyedTableBytes(rows);
  const std::size_t header = keyedLayout().headerLength();
  for (std::size_t i = 0; i < count; ++i) {
    if (deleted(i)) bytes[header + i * kKeyedRecordLength] = '*';
  }
  const std::string plainSource = folder + "PLAIN.DBF";
  const std::string plainTable = folder + "PLAINPK.DBF";
  test::writeFileBytes(plainSource, bytes);
  test::writeFileBytes(source, bytes);
  std::remove(sourceCdx.c_str());
  createKeyedTags(source, kTags);
  const KeyedRows kept = keptRows(rows);

  int status = 0;
  // The best of the runs of dbfPack on fresh copies; with the tags, and
  // without (the slide and the cut alone).
  auto bestPack = [&](const std::string& from, const std::string& to, bool withTags) {
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
      std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
      if (withTags) std::filesystem::copy_file(sourceCdx, cdx, std::filesystem::copy_options::overwrite_existing);
      WORKAREA* wa = openTable(1, to, false);
      Stopwatch watch;
      const bool packed = engine().methods().dbfPack(wa) == 1;
      best = std::min(best, watch.seconds());
      if (!packed) {
        printErrors();
        std::fprintf(stderr, "dbfPack failed\n");
        std::exit(1);
      }
      closeTable(wa);
    }
    if (readKeyedTable(to).records != kept.records) {
      std::fprintf(stderr, "the packed table %s does not hold the kept records in their order\n", to.c_str());
      status = 1;
    }
    if (!integrityClean(to, withTags ? "pack (3 tags)" : "pack (no tags)")) status = 1;
    return best;
  };
  const double slideSeconds = bestPack(plainSource, plainTable, false);
  const double packSeconds = bestPack(source, table, true);
  for (const KeyedTag* tag : kTags) {
    std::string problem = checkStoredTag(cdx, *tag, kept);
    if (!problem.empty()) {
      std::fprintf(stderr, "tag %s after the pack: %s\n", tag->name, problem.c_str());
      status = 1;
    }
  }

  double floorSeconds = 1e9;
  std::size_t copied = 0;
  for (int run = 0; run < kRuns; ++run) floorSeconds = std::min(floorSeconds, copyKept(source, copy, header, copied));
  if (copied != kept.count()) {
    std::fprintf(stderr, "the floor copied %zu records, expected %zu\n", copied, kept.count());
    status = 1;
  }
  std::remove(copy.c_str());
  if (status == 0) {
    report("pack (no tags)", slideSeconds, floorSeconds, "copy kept records", static_cast<double>(count));
    report("pack (3 tags)", packSeconds, floorSeconds, "copy kept records", static_cast<double>(count));
  }

#ifdef QF_HAVE_SQLITE
  bool same = true;
  const double sqliteSeconds = sqlitePack(folder, rows, kept.count(), same);
  if (!same) status = 1;
  if (status == 0) {
    report("pack (3 tags) vs SQLite DELETE + VACUUM", packSeconds, sqliteSeconds, "SQLite", static_cast<double>(count));
  }
#else
  std::printf("SQLite: not built (libsqlite3-dev missing)\n");
#endif
  for (const std::string& name : {source, sourceCdx, table, cdx, plainSource, plainTable}) std::remove(name.c_str());
  return status;
}
