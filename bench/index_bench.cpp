// Building one tag over a table: dbfOrderCreate against the floor of reading
// the same file and std::sort of the same key items, and against SQLite's
// CREATE INDEX on the same rows (an index on the expression for UPPER(NAME))
// when SQLite is at hand; each side the best of 3 runs on fresh files. Every
// result is checked against the floor's order before a ratio is printed.
//   index_bench [records]
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "index/index_format.h"
#include "support/table_builder.h"

#ifdef QF_HAVE_SQLITE
#include <sqlite3.h>
#endif

using namespace qf;
using namespace qf::bench;

namespace {

// Also the size of Item::key, so it must stay at least 8 for the amount keys to fit.
constexpr std::size_t kName = 20;
constexpr std::size_t kAmount = 12;
constexpr int kRuns = 3;

// What a tag's key is made of, for the floor.
enum class KeyKind { Name, UpperName, Amount };

// The order and widths of the fields fix the offsets makeRows and floorOrder use: after the
// deletion flag at byte 0, NAME starts at 1, AMOUNT at 21 and CITY at 33. A change here must be
// carried into both.
test::DbfBuilder layout() {
  test::DbfBuilder b;
  b.field("NAME", 'C', kName).field("AMOUNT", 'N', kAmount, 2).field("CITY", 'C', 30).field("NOTE", 'C', 25);
  return b;
}

// The records of the table and the values SQLite gets.
struct Rows {
  // The records lie back to back as in the file. Entry i of names and amounts belongs to the
  // record at i * recordLength, which is record number i + 1.
  std::vector<char> records;
  std::vector<std::string> names;
  std::vector<double> amounts;
};

Rows makeRows(std::size_t count, std::size_t recordLength) {
  Rows rows;
  // The spaces also serve as the deletion flag of a live record and as the padding of CITY and
  // NOTE.
  rows.records.assign(count * recordLength, ' ');
  // The fixed seed gives the same rows each time for the same count. The values are taken with %
  // because the standard fixes the generator's sequence but not what its distributions return.
  std::mt19937 random(7);
  for (std::size_t i = 0; i < count; ++i) {
    char* r = &rows.records[i * recordLength];
    std::string name(kName, ' ');
    // Both cases, so that UPPER(NAME) orders differently from NAME.
    for (std::size_t k = 0; k < kName; ++k) {
      // 0 to 25 give capitals and 26 to 51 small letters; 30 gives 'a' + 4, an 'e'.
      unsigned letter = random() % 52;
      name[k] = static_cast<char>(letter < 26 ? 'A' + letter : 'a' + letter - 26);
    }
    // Ranges from -100000.00 to 99999.99, so both signs of key occur; a draw of 12,345,678 gives
    // 23456.78. The cast to int comes before the subtraction, which would wrap around in unsigned
    // arithmetic.
    double amount = static_cast<double>(static_cast<int>(random() % 20000000) - 10000000) / 100.0;
    char number[32];
    // The widest value, -100000.00, takes 10 characters, so the text always fills exactly the 12
    // of the field. Parsing it gives back the same double, so the table and SQLite hold equal
    // amounts.
    std::snprintf(number, sizeof number, "%12.2f", amount);
    std::memcpy(r + 1, name.data(), kName);
    std::memcpy(r + 1 + kName, number, kAmount);
    std::memcpy(r + 1 + kName + kAmount, "Lisbon", 6);
    rows.names.push_back(name);
    rows.amounts.push_back(amount);
  }
  return rows;
}

// Names fill the whole key; amounts use the first 8 bytes, and the comparison stops there.
struct Item {
  std::uint8_t key[kName];
  std::uint32_t record;
};

// The floor: the file read with 64 KB reads, each record's key taken out
// and the items sorted by key, then record number.
std::vector<std::uint32_t> floorOrder(const std::string& path, std::size_t header, std::size_t recordLength,
                                      std::size_t count, KeyKind kind, double& seconds) {
  // Times the reading, the key extraction and the sort. The list of record numbers is made after
  // the time is taken.
  Stopwatch watch;
  std::vector<char> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(64 * 1024);
    // A short last read sets the stream's fail state but still delivers bytes, so gcount decides
    // whether there is a tail to keep. A file of 100,000 bytes comes as 65,536 and then 34,464.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
      bytes.insert(bytes.end(), chunk.data(), chunk.data() + in.gcount());
    }
  }
  std::vector<Item> items(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char* r = &bytes[header + i * recordLength];
    items[i].record = static_cast<std::uint32_t>(i + 1);
    if (kind == KeyKind::Amount) {
      double value = std::strtod(std::string(r + 1 + kName, kAmount).c_str(), nullptr);
      std::uint64_t bits = 0;
      std::memcpy(&bits, &value, 8);
      // Makes unsigned byte order agree with numeric order. Values from zero up get the top bit
      // set; negative ones have every bit flipped, so that larger magnitudes sort lower. 1.0 goes
      // from 3FF0000000000000 to BFF0000000000000, and -1.0 from BFF0000000000000 to
      // 400FFFFFFFFFFFFF, which is below it.
      bits = value < 0 ? ~bits : bits | (std::uint64_t{1} << 63);
      // The high byte goes first because memcmp decides on the first byte that differs.
      for (int k = 0; k < 8; ++k) items[i].key[k] = static_cast<std::uint8_t>(bits >> (56 - 8 * k));
    } else {
      std::memcpy(items[i].key, r + 1, kName);
      if (kind == KeyKind::UpperName) {
        // The bytes are unsigned, as toupper needs a value that is not negative.
        for (std::uint8_t& c : items[i].key) c = static_cast<std::uint8_t>(std::toupper(c));
      }
    }
  }
  const std::size_t length = kind == KeyKind::Amount ? 8 : kName;
  // std::sort does not keep equal items in place, so the record number settles ties: records 5 and
  // 9 with the same amount always come out in that order. This leaves one right answer for the
  // driver and SQLite to match.
  std::sort(items.begin(), items.end(), [length](const Item& a, const Item& b) {
    int c = std::memcmp(a.key, b.key, length);
    return c < 0 || (c == 0 && a.record < b.record);
  });
  seconds = watch.seconds();
  std::vector<std::uint32_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = items[i].record;
  return order;
}

// The record numbers of a tag as its leaves hold them, read from the file.
std::vector<std::uint32_t> storedOrder(const std::string& cdx, const std::string& tag) {
  // Follows the links in the file: the directory, the tag's header, the leftmost leaf, then each
  // right neighbour. A part that cannot be decoded gives an empty list, which fails the comparison
  // in main for any table with records.
  std::vector<std::uint8_t> bytes = test::readFileBytes(cdx);
  std::vector<std::uint32_t> order;
  // Page references in the file are byte offsets, so they are added to the start without scaling.
  auto page = [&](std::uint32_t at) { return bytes.data() + at; };
  // The directory's one leaf names the tag's header.
  index::DecodedLeaf directory;
  if (bytes.size() < 1536 || !index::decodeLeaf(page(index::readU32(page(0))), 10, ' ', directory)) return order;
  std::uint32_t header = 0;
  for (std::size_t i = 0; i < directory.records.size(); ++i) {
    // Stored names are padded to 10 characters, so the start is compared. That is enough because
    // each run's index file holds a single tag.
    if (std::string(reinterpret_cast<const char*>(directory.key(i, 10)), 10).rfind(tag, 0) == 0) header = directory.records[i];
  }
  index::OrderHeader order0;
  // Offset 0 is the directory's own header, so 0 can stand for a tag that was not found.
  if (header == 0 || !index::OrderHeader::decode(std::span<const std::uint8_t, 1024>(page(header), 1024), order0)) {
    return order;
  }
  std::uint32_t at = order0.rootPage;
  // Taking the first entry at each level leads to the leaf with the lowest keys, where the walk to
  // the right must begin.
  while (!index::PageHeader::decode(page(at)).leaf()) {
    index::InteriorEntry entry;
    index::decodeInteriorEntry(page(at), order0.keyLength, 0, entry);
    at = entry.child;
  }
  // The key length tells the kinds apart here: amounts have 8 bytes and names 20.
  const std::uint8_t pad = order0.keyLength == 8 ? 0 : ' ';
  for (;;) {
    index::DecodedLeaf leaf;
    if (!index::decodeLeaf(page(at), order0.keyLength, pad, leaf)) return {};
    order.insert(order.end(), leaf.records.begin(), leaf.records.end());
    if (leaf.header.right == index::kNoPage) return order;
    at = leaf.header.right;
  }
}

// Opens the table exclusive in area 1 and times the dbfOrderCreate call alone, with opening and
// closing left out. A failed build ends the program with status 2.
double driverBuild(const std::string& table, const char* key, const char* tag) {
  const DriverMethodTable& m = engine().methods();
  WORKAREA* wa = openTable(1, table, false);
  VALUE keyValue{};
  keyValue.type = kValueText;
  // The payload takes a pointer that is not const, while callers pass string literals, so nothing
  // may write through it.
  keyValue.payload.pointer = const_cast<char*>(key);
  VALUE result{};
  DBORDERCONDINFO condition{};
  DBORDERCREATEINFO info{};
  info.condition = &condition;
  info.tagName = tag;
  info.result = &result;
  info.keyExpression = &keyValue;
  Stopwatch watch;
  if (!m.dbfOrderCreate(wa, &info)) {
    std::fprintf(stderr, "dbfOrderCreate %s failed\n", key);
    std::exit(2);
  }
  double seconds = watch.seconds();
  closeTable(wa);
  return seconds;
}

#ifdef QF_HAVE_SQLITE
void sqliteCheck(int rc, sqlite3* db, const char* what) {
  // One check serves exec and prepare, which answer SQLITE_OK, and step, which answers SQLITE_ROW
  // or SQLITE_DONE.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(4);
  }
}

struct SqliteHandle {
  explicit SqliteHandle(const std::string& path) {
    sqliteCheck(sqlite3_open(path.c_str(), &db), db, "open");
    sqliteCheck(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr), db,
                "pragma");
  }
  ~SqliteHandle() { sqlite3_close(db); }
  SqliteHandle(const SqliteHandle&) = delete;
  SqliteHandle& operator=(const SqliteHandle&) = delete;
  sqlite3* db = nullptr;
};

// The rows loaded in one transaction into a new database at `path`, the
// starting file every index build copies.
void sqliteLoad(const std::string& path, const Rows& rows) {
  // A database left from an earlier run would make CREATE TABLE fail.
  std::remove(path.c_str());
  SqliteHandle handle(path);
  sqlite3* db = handle.db;
  // The BEGIN holds all the inserts in one transaction until the COMMIT below; otherwise each
  // insert would commit by itself.
  sqliteCheck(sqlite3_exec(db, "CREATE TABLE t(name TEXT, amount REAL, city TEXT, note TEXT); BEGIN", nullptr, nullptr,
                           nullptr),
              db, "create");
  sqlite3_stmt* insert = nullptr;
  sqliteCheck(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, 'Lisbon', '')", -1, &insert, nullptr), db, "prepare");
  // Inserting in record order into an empty table numbers the rowids from 1, so they equal the
  // table's record numbers and the orders can be compared directly.
  for (std::size_t i = 0; i < rows.names.size(); ++i) {
    // SQLITE_STATIC makes SQLite use the name in place, so the rows must stay unchanged until the
    // step has run.
    sqlite3_bind_text(insert, 1, rows.names[i].data(), static_cast<int>(kName), SQLITE_STATIC);
    sqlite3_bind_double(insert, 2, rows.amounts[i]);
    sqliteCheck(sqlite3_step(insert), db, "insert");
    // A statement must be reset before new values can be bound to it.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqliteCheck(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
}

// CREATE INDEX on `column` (a column or an expression), the best of the
// runs, each on a fresh copy of the loaded file; the index's order of rowids
// in `order`.
double sqliteBuild(const std::string& loaded, const std::string& folder, const char* column,
                   std::vector<std::uint32_t>& order) {
  const std::string path = folder + "bench.sqlite";
  const std::string create = std::string("CREATE INDEX i ON t(") + column + ")";
  double best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    std::filesystem::copy_file(loaded, path, std::filesystem::copy_options::overwrite_existing);
    // Declared inside the loop so that the connection is closed before the next run copies over
    // its file.
    SqliteHandle handle(path);
    Stopwatch watch;
    sqliteCheck(sqlite3_exec(handle.db, create.c_str(), nullptr, nullptr, nullptr), handle.db, "create index");
    best = std::min(best, watch.seconds());
    // The order is read back once, after the last run, and outside the timed part.
    if (run != kRuns - 1) continue;
    // INDEXED BY makes the prepare fail if the index cannot serve the query, so the rows cannot
    // come from a plain sort. The rowid settles ties as the floor's sort does.
    std::string select = std::string("SELECT rowid FROM t INDEXED BY i ORDER BY ") + column + ", rowid";
    sqlite3_stmt* query = nullptr;
    sqliteCheck(sqlite3_prepare_v2(handle.db, select.c_str(), -1, &query, nullptr), handle.db, "select");
    order.clear();
    while (sqlite3_step(query) == SQLITE_ROW) order.push_back(static_cast<std::uint32_t>(sqlite3_column_int64(query, 0)));
    sqlite3_finalize(query);
  }
  std::remove(path.c_str());
  return best;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  std::string folder = scratchFolder();
  std::string table = folder + "INDEXED.DBF";
  std::string cdx = folder + "INDEXED.CDX";
  test::DbfBuilder empty = layout();
  const std::size_t header = empty.headerLength();
  const std::size_t recordLength = empty.recordLength();
  printHeading("%zu records of %zu bytes in %s\n", count, recordLength, folder.c_str());
  Rows rows = makeRows(count, recordLength);
  std::vector<std::uint8_t> bytes = empty.bytes();
  // Takes off the end mark of the empty table so that the records follow the header directly; the
  // mark goes back on after them.
  bytes.pop_back();
  // The header holds the record count in bytes 4 to 7, low byte first: 1,000,000 is 0F4240 in
  // hexadecimal and is stored as 40 42 0F 00.
  bytes[4] = static_cast<std::uint8_t>(count);
  bytes[5] = static_cast<std::uint8_t>(count >> 8);
  bytes[6] = static_cast<std::uint8_t>(count >> 16);
  bytes[7] = static_cast<std::uint8_t>(count >> 24);
  bytes.insert(bytes.end(), rows.records.begin(), rows.records.end());
  bytes.push_back(0x1A);

#ifdef QF_HAVE_SQLITE
  const std::string loaded = folder + "loaded.sqlite";
  sqliteLoad(loaded, rows);
#endif
  // One key in four forms: the driver's expression, the tag's name, the floor's rule and SQLite's
  // column. All must describe the same order, or the comparisons below fail.
  struct Tag {
    const char* key;
    const char* tag;
    KeyKind kind;
    const char* column;
  };
  int status = 0;
  for (const Tag& t : {Tag{"NAME", "NAME", KeyKind::Name, "name"}, Tag{"UPPER(NAME)", "UNAME", KeyKind::UpperName, "upper(name)"},
                       Tag{"AMOUNT", "AMOUNT", KeyKind::Amount, "amount"}}) {
    double floorSeconds = 1e9, driverSeconds = 1e9;
    std::vector<std::uint32_t> floor;
    for (int run = 0; run < kRuns; ++run) {
      // Each run starts from a rewritten table with no index file, so the driver never adds to a
      // tag from the run before.
      test::writeFileBytes(table, bytes);
      std::remove(cdx.c_str());
      double seconds = 0;
      floor = floorOrder(table, header, recordLength, count, t.kind, seconds);
      floorSeconds = std::min(floorSeconds, seconds);
      driverSeconds = std::min(driverSeconds, driverBuild(table, t.key, t.tag));
    }
    // Compares the last run's index; the floor is the same in every run because the table's bytes
    // are. A mismatch skips both ratios for this tag, and the other tags still run.
    if (storedOrder(cdx, t.tag) != floor) {
      std::fprintf(stderr, "the tag %s differs from the floor's order\n", t.tag);
      status = 3;
      continue;
    }
    if (!integrityClean(table, std::string("building tag ") + t.key)) status = 3;
    char what[64];
    std::snprintf(what, sizeof what, "build tag %s", t.key);
    report(what, driverSeconds, floorSeconds, "read + std::sort", static_cast<double>(count));
#ifdef QF_HAVE_SQLITE
    std::vector<std::uint32_t> sqliteOrder;
    double sqliteSeconds = sqliteBuild(loaded, folder, t.column, sqliteOrder);
    if (sqliteOrder != floor) {
      std::fprintf(stderr, "SQLite's index on %s differs from the floor's order\n", t.column);
      status = 3;
      continue;
    }
    std::snprintf(what, sizeof what, "build tag %s against SQLite", t.key);
    report(what, driverSeconds, sqliteSeconds, "CREATE INDEX", static_cast<double>(count));
#endif
  }
#ifdef QF_HAVE_SQLITE
  std::remove(loaded.c_str());
#endif
  std::remove(table.c_str());
  std::remove(cdx.c_str());
  return status;
}
