// Counts under conditions: each as a query the orders answer, as a plain
// filter, and (for the city) through a scope, against a pass over the same
// records in memory and SQLite's count with and without the matching index,
// every count checked equal. Then the first skip under a query that keeps
// 1 % of the records, against SQLite stepping to the first row.
//   query_bench [records [repeat]]   repeat: the first query's count so
//                                    many times more, for a profiler
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame/method_table.h"
#include "sqlite_support.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

using namespace qf;
using namespace qf::bench;

namespace {

// Makes one set of random rows and puts it in three places: a vector, a DBF table and a SQLite
// table. main then times each condition over them, taking the count over the vector as the one the
// rest must equal. All driver work shares a single work area, so a query, filter or scope is
// cleared before the next measurement, and the controlling order is put back to 0 after the scope.
// The last part needs record order, since it compares a record number with a SQLite rowid.
constexpr int kCities = 100;

struct Row {
  std::string name;
  std::string city;
  int age;
};

// Pads the number to three digits, so cityName(7) gives CITY007, the spelling the conditions in
// main carry as a literal.
std::string cityName(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "CITY%03d", n);
  return text;
}

std::vector<Row> makeRows(std::size_t count) {
  // The seed is fixed, so runs with the same record count get the same rows.
  std::mt19937 random(20270102);
  std::vector<Row> rows(count);
  for (Row& row : rows) {
    // 4 to 15 letters: that fits the 20 characters of NAME, and name[0] in the UPPER(NAME) test is
    // always a letter.
    int length = 4 + static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) {
      char c = static_cast<char>('a' + random() % 26);
      row.name += i == 0 ? static_cast<char>(std::toupper(c)) : c;
    }
    row.city = cityName(static_cast<int>(random() % kCities));
    row.age = static_cast<int>(random() % 100);
  }
  return rows;
}

// One condition written for each side. The three forms must select the same rows, or check() ends
// the program.
struct Query {
  const char* label;
  const char* xbase;
  const char* sql;
  std::function<bool(const Row&)> holds;
};

// The best of three runs: every side is timed warm the same way.
double timed(const std::function<void()>& work) {
  // Far above a real time, so the first run replaces it. work runs three times and has to reset
  // whatever it counts.
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    Stopwatch watch;
    work();
    best = std::min(best, watch.seconds());
  }
  return best;
}

std::int32_t driverCount(WORKAREA* wa) {
  std::int32_t count = 1;
  // A failure is printed but does not stop here: count is returned as it stands and goes into the
  // caller's comparison.
  if (engine().methods().dbfQueryCount(wa, &count) == 0) printErrors();
  return count;
}

void check(const char* what, long long a, long long b) {
  if (a != b) {
    std::fprintf(stderr, "query_bench: %s counts differ: %lld against %lld\n", what, a, b);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  printHeading("query_bench: %zu records, tags CITY, AGE and UPPER(NAME)\n", count);
  const std::vector<Row> rows = makeRows(count);
  const std::string folder = scratchFolder();
  const std::string table = folder + "/QUERYB.DBF";
  {
    test::DbfBuilder b;
    b.field("ID", 'N', 8).field("NAME", 'C', 20).field("CITY", 'C', 20).field("AGE", 'N', 3);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      b.record({std::to_string(i + 1), rows[i].name, rows[i].city, std::to_string(rows[i].age)});
    }
    // The table is written anew, and an index file left by an earlier run could describe other
    // records.
    std::remove((folder + "/QUERYB.CDX").c_str());
    b.write(table);
  }
  const DriverMethodTable& m = engine().methods();
  WORKAREA* wa = openTable(1, table, false);
  test::OrderCalls orders(m);
  // CITY is created first and so is order 1, the number the scope part puts in focus.
  for (auto [key, tag] : {std::pair{"CITY", "CITY"}, std::pair{"AGE", "AGE"}, std::pair{"UPPER(NAME)", "UNAME"}}) {
    if (orders.create(wa, {.key = key, .tag = tag}) != 1) {
      printErrors();
      return 1;
    }
  }
  orders.focus(wa, 0);

  SqliteDatabase db(folder + "/queryb.db");
  // A negative cache_size is in KiB, so this is a 64 MiB page cache.
  db.exec("PRAGMA cache_size = -65536");
  db.exec("CREATE TABLE t (id INTEGER, name TEXT, city TEXT, age INTEGER)");
  {
    // One transaction for all the inserts; otherwise SQLite would commit each row by itself.
    db.exec("BEGIN");
    SqliteStatement insert(db.handle(), "INSERT INTO t VALUES (?, ?, ?, ?)");
    // Rows go in in record order, so rowid i + 1 is DBF record i + 1. The check of the second
    // record at the end depends on it.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      insert.bind(1, static_cast<std::int64_t>(i + 1)).bind(2, rows[i].name).bind(3, rows[i].city);
      insert.bind(4, static_cast<std::int64_t>(rows[i].age));
      insert.step();
    }
    db.exec("COMMIT");
  }

  const std::string city = cityName(7);
  const long repeat = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
  for (long i = 0; i < repeat; ++i) {
    m.dbfSetQuery(wa, "CITY = 'CITY007'");
    driverCount(wa);
    m.dbfClearQuery(wa);
  }
  // The fourth condition counts names that begin with K, so the SQL and the predicate compare the
  // first letter where the driver is given the whole expression.
  const Query queries[] = {
      {"CITY = 'CITY007'", "CITY = 'CITY007'", "city = 'CITY007'", [&](const Row& r) { return r.city == city; }},
      {"AGE > 40", "AGE > 40", "age > 40", [](const Row& r) { return r.age > 40; }},
      {"CITY .AND. AGE", "CITY = 'CITY007' .AND. AGE > 40", "city = 'CITY007' AND age > 40",
       [&](const Row& r) { return r.city == city && r.age > 40; }},
      {"UPPER(NAME) = 'K'", "UPPER(NAME) = 'K'", "upper(substr(name, 1, 1)) = 'K'",
       [](const Row& r) { return std::toupper(static_cast<unsigned char>(r.name[0])) == 'K'; }},
  };
  std::printf("%-20s %10s %10s %10s %10s %10s %10s  %s\n", "condition", "count", "query s", "filter s", "memory s",
              "sqlite ix", "sqlite no", "query/ix  filter/memory");
  for (const Query& q : queries) {
    long long inMemory = 0;
    double memory = timed([&] {
      inMemory = 0;
      for (const Row& row : rows) inMemory += q.holds(row) ? 1 : 0;
    });
    std::int32_t optimised = 0;
    // Setting and clearing the query are part of the time. Clearing also keeps it from narrowing
    // the filter's count that follows.
    double query = timed([&] {
      if (m.dbfSetQuery(wa, q.xbase) == 0) printErrors();
      optimised = driverCount(wa);
      m.dbfClearQuery(wa);
    });
    std::int32_t filtered = 0;
    double filter = timed([&] {
      VALUE compiled{};
      VALUE text{};
      text.type = kValueText;
      text.payload.pointer = const_cast<char*>(q.xbase);
      DBFILTERINFO info{&compiled, &text};
      if (m.dbfSetFilter(wa, &info) == 0) printErrors();
      filtered = driverCount(wa);
      m.dbfClearFilter(wa);
    });
    const std::string sql = std::string("SELECT count(*) FROM t WHERE ") + q.sql;
    long long withoutIndex = 0;
    // Timed before the indexes exist. They are created outside the time and dropped again below,
    // so the next condition starts without them too.
    double sqliteNo = timed([&] { withoutIndex = db.integer(sql); });
    db.exec("CREATE INDEX ic ON t(city)");
    db.exec("CREATE INDEX ia ON t(age)");
    // SQLite can use an index on an expression when the query has that same expression, so this
    // must match the fourth condition's SQL.
    db.exec("CREATE INDEX iu ON t(upper(substr(name, 1, 1)))");
    long long withIndex = 0;
    double sqliteIx = timed([&] { withIndex = db.integer(sql); });
    db.exec("DROP INDEX ic");
    db.exec("DROP INDEX ia");
    db.exec("DROP INDEX iu");
    check(q.label, optimised, inMemory);
    check(q.label, filtered, inMemory);
    check(q.label, withoutIndex, inMemory);
    check(q.label, withIndex, inMemory);
    // Both ratios put the driver's time on top: 0.002 s against 0.004 s prints 0.50x, and below 1
    // the driver was faster.
    std::printf("%-20s %10lld %10.4f %10.4f %10.4f %10.4f %10.4f  %.2fx %.2fx\n", q.label, inMemory, query, filter,
                memory, sqliteIx, sqliteNo, query / sqliteIx, filter / memory);
  }
  // The city through a scope on its order.
  {
    orders.focus(wa, 1);
    // A writable copy, as the scope takes a plain char pointer. It has to outlive the three runs,
    // each of which sets the scope again.
    std::string low = city;
    DBSCOPE scope{low.data(), nullptr};
    std::int32_t scoped = 0;
    double seconds = timed([&] {
      if (m.dbfSetScope(wa, &scope) == 0) printErrors();
      scoped = driverCount(wa);
      m.dbfClearScope(wa);
    });
    orders.focus(wa, 0);
    long long inMemory = 0;
    for (const Row& row : rows) inMemory += row.city == city ? 1 : 0;
    check("scope", scoped, inMemory);
    std::printf("%-20s %10d %10.4f (scope on the CITY order)\n", "CITY scope", scoped, seconds);
  }
  // The first skip under a query keeping 1 % of the records.
  {
    VALUE number{};
    m.dbfSetQuery(wa, "CITY = 'CITY007'");
    // The query is set before the clock starts, so this times the moves alone. Each run starts
    // from the top, which leaves the area on the second matching record for dbfRecno.
    double first = timed([&] {
      m.dbfGoTop(wa);
      m.dbfSkipFilter(wa, 1);
    });
    m.dbfRecno(wa, &number);
    m.dbfClearQuery(wa);
    // The loop above dropped this index. Its entries for one city lie in rowid order, so ORDER BY
    // rowid needs no sort.
    db.exec("CREATE INDEX ic ON t(city)");
    long long second = 0;
    double sqliteFirst = timed([&] {
      SqliteStatement select(db.handle(), "SELECT rowid FROM t WHERE city = 'CITY007' ORDER BY rowid");
      select.step();
      select.step();
      second = select.integer(0);
    });
    check("second record", number.payload.integer, second);
    std::printf("%-20s %10s %10.6f against SQLite %.6f: %.2fx\n", "top+skip", "", first, sqliteFirst,
                first / sqliteFirst);
  }
  closeTable(wa);
  return 0;
}
