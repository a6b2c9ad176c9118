// Building one tag over a table: dbfOrderCreate against the floor of reading
// the same file and std::sort of the same key items, and against SQLite's
// CREATE INDEX on the same rows when SQLite is at hand. Every result is
// checked against the floor's order before a ratio is printed.
//   index_bench [records]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

constexpr std::size_t kName = 20;
constexpr std::size_t kAmount = 12;

// NAME and AMOUNT must stay the first two fields: makeRows and floorOrder find them at offsets 1
// and 21, after the deletion flag in byte 0.
test::DbfBuilder layout() {
  test::DbfBuilder b;
  b.field("NAME", 'C', kName).field("AMOUNT", 'N', kAmount, 2).field("CITY", 'C', 30).field("NOTE", 'C', 25);
  return b;
}

// The records of the table and the values SQLite gets.
struct Rows {
  // The whole record area as it goes into the file, one record after another without separators.
  std::vector<char> records;
  std::vector<std::string> names;
  std::vector<double> amounts;
};

Rows makeRows(std::size_t count, std::size_t recordLength) {
  Rows rows;
  // The blanks also serve as the deletion flag, the rest of CITY and the whole of NOTE, which are
  // not written below.
  rows.records.assign(count * recordLength, ' ');
  // A fixed seed gives the same rows on every start, so timings of separate runs compare.
  std::mt19937 random(7);
  for (std::size_t i = 0; i < count; ++i) {
    char* r = &rows.records[i * recordLength];
    std::string name(kName, ' ');
    for (std::size_t k = 0; k < kName; ++k) name[k] = static_cast<char>('A' + random() % 26);
    // Whole cents from -100000.00 to 99999.99: a draw of 12345678 becomes 2345678 cents, so
    // 23456.78. The widest text has 10 characters and fits the field's 12.
    double amount = static_cast<double>(static_cast<int>(random() % 20000000) - 10000000) / 100.0;
    char number[32];
    std::snprintf(number, sizeof number, "%12.2f", amount);
    std::memcpy(r + 1, name.data(), kName);
    std::memcpy(r + 1 + kName, number, kAmount);
    std::memcpy(r + 1 + kName + kAmount, "Lisbon", 6);
    rows.names.push_back(name);
    rows.amounts.push_back(amount);
  }
  return rows;
}

// The key has room for the longer of the two kinds: a name fills all 20 bytes, a number the first
// 8.
struct Item {
  std::uint8_t key[kName];
  std::uint32_t record;
};

// The floor: the file read with 64 KB reads, each record's key taken out
// and the items sorted by key, then record number.
std::vector<std::uint32_t> floorOrder(const std::string& path, std::size_t header, std::size_t recordLength,
                                      std::size_t count, bool numeric, double& seconds) {
  Stopwatch watch;
  std::vector<char> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(64 * 1024);
    // The last, short chunk makes read() fail although bytes arrived; the gcount() test keeps that
    // tail, and the next round, with nothing read, ends the loop.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
      bytes.insert(bytes.end(), chunk.data(), chunk.data() + in.gcount());
    }
  }
  std::vector<Item> items(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char* r = &bytes[header + i * recordLength];
    items[i].record = static_cast<std::uint32_t>(i + 1);
    if (numeric) {
      double value = std::strtod(std::string(r + 1 + kName, kAmount).c_str(), nullptr);
      std::uint64_t bits = 0;
      std::memcpy(&bits, &value, 8);
      // Makes the bits of a double sort as unsigned bytes: setting the sign bit puts positives
      // above negatives, and inverting a negative puts larger magnitudes lower. 1.0 goes from
      // 3FF0000000000000 to BFF0000000000000, -1.0 from BFF0000000000000 to 400FFFFFFFFFFFFF.
      bits = value < 0 ? ~bits : bits | (std::uint64_t{1} << 63);
      // Highest byte first, because memcmp decides on the first byte that differs.
      for (int k = 0; k < 8; ++k) items[i].key[k] = static_cast<std::uint8_t>(bits >> (56 - 8 * k));
    } else {
      std::memcpy(items[i].key, r + 1, kName);
    }
  }
  const std::size_t length = numeric ? 8 : kName;
  std::sort(items.begin(), items.end(), [length](const Item& a, const Item& b) {
    int c = std::memcmp(a.key, b.key, length);
    // Amounts can repeat and std::sort does not keep equal items in place, so the record number
    // decides ties and leaves exactly one right order to compare with.
    return c < 0 || (c == 0 && a.record < b.record);
  });
  seconds = watch.seconds();
  std::vector<std::uint32_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = items[i].record;
  return order;
}

// The record numbers of a tag as its leaves hold them, read from the file.
std::vector<std::uint32_t> storedOrder(const std::string& cdx, const std::string& tag) {
  // Walks the file's pages itself: from the directory to the tag's header, down to the leftmost
  // leaf, then along the leaves' right links. A file that cannot be followed gives an empty list,
  // which differs from the floor's order as soon as there are rows.
  std::vector<std::uint8_t> bytes = test::readFileBytes(cdx);
  std::vector<std::uint32_t> order;
  auto page = [&](std::uint32_t at) { return bytes.data() + at; };
  // The directory's one leaf names the tag's header.
  index::DecodedLeaf directory;
  if (bytes.size() < 1536 || !index::decodeLeaf(page(index::readU32(page(0))), 10, ' ', directory)) return order;
  std::uint32_t header = 0;
  for (std::size_t i = 0; i < directory.records.size(); ++i) {
    // Names in the directory are 10 bytes padded with blanks, so the tag is compared as a prefix.
    // For directory entries the record number holds the offset of the tag's header.
    if (std::string(reinterpret_cast<const char*>(directory.key(i, 10)), 10).rfind(tag, 0) == 0) header = directory.records[i];
  }
  index::OrderHeader order0;
  if (header == 0 || !index::OrderHeader::decode(std::span<const std::uint8_t, 1024>(page(header), 1024), order0)) {
    return order;
  }
  std::uint32_t at = order0.rootPage;
  while (!index::PageHeader::decode(page(at)).leaf()) {
    index::InteriorEntry entry;
    // Entry 0 on each level leads to the leftmost leaf, where the lowest keys are.
    index::decodeInteriorEntry(page(at), order0.keyLength, 0, entry);
    at = entry.child;
  }
  // The key length tells the kinds apart here: 8 bytes is the number tag, padded with zeros, and
  // 20 the text tag, padded with blanks.
  const std::uint8_t pad = order0.keyLength == 8 ? 0 : ' ';
  for (;;) {
    index::DecodedLeaf leaf;
    if (!index::decodeLeaf(page(at), order0.keyLength, pad, leaf)) return {};
    // Leaves are taken from left to right without sorting, so a record in the wrong place shows up
    // in the comparison.
    order.insert(order.end(), leaf.records.begin(), leaf.records.end());
    if (leaf.header.right == index::kNoPage) return order;
    at = leaf.header.right;
  }
}

// Times dbfOrderCreate alone; opening the table, exclusively, and closing it stay outside the
// watch. The key expression goes in as text and the driver compiles it.
double driverBuild(const std::string& table, const char* key, const char* tag) {
  const DriverMethodTable& m = engine().methods();
  WORKAREA* wa = openTable(1, table, false);
  VALUE keyValue{};
  keyValue.type = kValueText;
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
  // sqlite3_step answers a good step with DONE or ROW instead of OK, so all three pass.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(4);
  }
}

// CREATE INDEX on the rows, loaded in one transaction beforehand; the
// index's order of rowids in `order`.
double sqliteBuild(const std::string& folder, const Rows& rows, const char* column, std::vector<std::uint32_t>& order) {
  std::string path = folder + "bench.sqlite";
  // A file left by an earlier run would already hold table t and make CREATE TABLE fail.
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  sqliteCheck(sqlite3_open(path.c_str(), &db), db, "open");
  sqliteCheck(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                               "CREATE TABLE t(name TEXT, amount REAL, city TEXT, note TEXT); BEGIN",
                           nullptr, nullptr, nullptr),
              db, "create");
  sqlite3_stmt* insert = nullptr;
  sqliteCheck(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, 'Lisbon', '')", -1, &insert, nullptr), db, "prepare");
  for (std::size_t i = 0; i < rows.names.size(); ++i) {
    // SQLITE_STATIC lets SQLite read the name in place without a copy; the string belongs to rows,
    // which outlives the statement.
    sqlite3_bind_text(insert, 1, rows.names[i].data(), static_cast<int>(kName), SQLITE_STATIC);
    sqlite3_bind_double(insert, 2, rows.amounts[i]);
    sqliteCheck(sqlite3_step(insert), db, "insert");
    // A statement must be reset before it can be bound and stepped again.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqliteCheck(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  std::string create = std::string("CREATE INDEX i ON t(") + column + ")";
  Stopwatch watch;
  sqliteCheck(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), db, "create index");
  double seconds = watch.seconds();
  // INDEXED BY makes the statement fail to prepare if the index cannot be used. Rowids count up
  // from 1 in insertion order, so they equal the record numbers, and rowid breaks ties as the
  // floor does.
  std::string select = std::string("SELECT rowid FROM t INDEXED BY i ORDER BY ") + column + ", rowid";
  sqlite3_stmt* query = nullptr;
  sqliteCheck(sqlite3_prepare_v2(db, select.c_str(), -1, &query, nullptr), db, "select");
  order.clear();
  while (sqlite3_step(query) == SQLITE_ROW) order.push_back(static_cast<std::uint32_t>(sqlite3_column_int64(query, 0)));
  sqlite3_finalize(query);
  sqlite3_close(db);
  std::remove(path.c_str());
  return seconds;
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
  std::printf("%zu records of %zu bytes in %s\n", count, recordLength, folder.c_str());
  Rows rows = makeRows(count, recordLength);
  std::vector<std::uint8_t> bytes = empty.bytes();
  // Takes off the end mark of the empty table, so the records start right after the header; the
  // mark is put back behind them.
  bytes.pop_back();
  // The record count, lowest byte first: 1,000,000 is 0xF4240 and is stored as 40 42 0F 00.
  bytes[4] = static_cast<std::uint8_t>(count);
  bytes[5] = static_cast<std::uint8_t>(count >> 8);
  bytes[6] = static_cast<std::uint8_t>(count >> 16);
  bytes[7] = static_cast<std::uint8_t>(count >> 24);
  bytes.insert(bytes.end(), rows.records.begin(), rows.records.end());
  bytes.push_back(0x1A);

  struct Tag {
    const char* key;
    const char* tag;
    bool numeric;
    const char* column;
  };
  int status = 0;
  for (const Tag& t : {Tag{"NAME", "NAME", false, "name"}, Tag{"AMOUNT", "AMOUNT", true, "amount"}}) {
    constexpr int kRuns = 3;
    // Starts above any real time, so the first run replaces it; the best of three runs counts.
    double floorSeconds = 1e9, driverSeconds = 1e9;
    std::vector<std::uint32_t> floor;
    for (int run = 0; run < kRuns; ++run) {
      test::writeFileBytes(table, bytes);
      // Without the old index file each run builds its tag into a new one, and the directory holds
      // just that tag.
      std::remove(cdx.c_str());
      double seconds = 0;
      floor = floorOrder(table, header, recordLength, count, t.numeric, seconds);
      floorSeconds = std::min(floorSeconds, seconds);
      driverSeconds = std::min(driverSeconds, driverBuild(table, t.key, t.tag));
    }
    if (storedOrder(cdx, t.tag) != floor) {
      std::fprintf(stderr, "the tag %s differs from the floor's order\n", t.tag);
      status = 3;
      // Leaves out the ratio for a wrong order but still measures the next tag; the status stays
      // 3.
      continue;
    }
    char what[64];
    std::snprintf(what, sizeof what, "build tag %s", t.tag);
    report(what, driverSeconds, floorSeconds, "read + std::sort", static_cast<double>(count));
#ifdef QF_HAVE_SQLITE
    std::vector<std::uint32_t> sqliteOrder;
    double sqliteSeconds = sqliteBuild(folder, rows, t.column, sqliteOrder);
    if (sqliteOrder != floor) {
      std::fprintf(stderr, "SQLite's index on %s differs from the floor's order\n", t.column);
      status = 3;
      continue;
    }
    std::snprintf(what, sizeof what, "build tag %s against SQLite", t.tag);
    report(what, driverSeconds, sqliteSeconds, "CREATE INDEX", static_cast<double>(count));
#endif
  }
  std::remove(table.c_str());
  std::remove(cdx.c_str());
  return status;
}
