// Navigation in key order: random seeks of numbers, soft seeks of name
// prefixes and a whole ordered scan, each reading one field, on an exclusive
// and on a shared table. The floors are std::lower_bound over the sorted keys
// plus one pread of the record per hit, and a pass over the sorted keys; SQLite
// answers the same questions through its indexes when it is at hand. The
// answers (record numbers in order and the names read) are compared before
// any ratio is printed.
//   seek_bench [records]      (default 1,000,000; a tenth as many seeks)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench_support.h"
#include "expr/key_values.h"
#include "keyed_table.h"
#include "support/order_calls.h"

#ifdef QF_HAVE_SQLITE
#include "sqlite_support.h"
#endif

using namespace qf;
using namespace qf::bench;

namespace {

constexpr std::size_t kPrefixLength = 5;
constexpr std::uint16_t kIdOrder = 1;    // the tags in the order they are created
constexpr std::uint16_t kNameOrder = 2;
constexpr int kRuns = 3;

// What a run answered: the record numbers in the order they came and the
// names read with them (upper case, as the floor's keys hold them), folded
// into one number that any difference in order or content changes.
struct Answers {
  std::uint64_t hits = 0;
  std::uint64_t fingerprint = 0;

  // A miss is passed as record 0 and still changes the fingerprint, so its place among the hits
  // counts; its name is not read and may be null. Multiplying before adding makes order matter:
  // leaving names aside, records 1 then 2 fold to 1000005, but 2 then 1 to 2000007. Unsigned
  // overflow simply wraps.
  void add(std::uint32_t record, const char* name) {
    fingerprint = fingerprint * 1000003u + record;
    if (record == 0) return;
    ++hits;
    // Reads exactly 20 characters, so a name passed with a real record must have at least that
    // many. Raising the case here lets names as stored match the floor's upper-case keys.
    for (std::size_t k = 0; k < kKeyedName.length; ++k) {
      fingerprint = fingerprint * 131u + static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(name[k])));
    }
  }
  bool operator==(const Answers&) const = default;
};

struct Queries {
  std::vector<std::uint32_t> ids;      // each one some record's
  std::vector<std::string> prefixes;   // upper-case letters, found or not
};

// Needs at least one row, since the row count is used as a divisor. The fixed seed lets the floor,
// the driver and SQLite be asked the same questions in each run of the program.
Queries makeQueries(const KeyedRows& rows, std::size_t count) {
  std::mt19937 random(23);
  Queries q;
  for (std::size_t i = 0; i < count; ++i) {
    q.ids.push_back(rows.id(random() % rows.count()));
    std::string prefix(kPrefixLength, ' ');
    // Capitals only, because the prefixes are sought among UPPER(NAME) keys.
    for (char& c : prefix) c = static_cast<char>('A' + random() % 26);
    q.prefixes.push_back(prefix);
  }
  return q;
}

// The floor's sorted keys.
struct NameItem {
  // Filled to the last byte with no terminator, so it must be compared with memcmp rather than as
  // a C string.
  char key[kKeyedName.length];
  std::uint32_t record;
};
struct SortedKeys {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ids;  // (ID, record)
  std::vector<NameItem> names;                               // (UPPER(NAME), record)
};

SortedKeys sortKeys(const KeyedRows& rows) {
  SortedKeys keys;
  for (std::size_t i = 0; i < rows.count(); ++i) {
    const auto record = static_cast<std::uint32_t>(i + 1);
    keys.ids.emplace_back(rows.id(i), record);
    NameItem item{};
    std::string key = kKeyedNameTag.keyOf(rows, i);
    std::memcpy(item.key, key.data(), sizeof item.key);
    item.record = record;
    keys.names.push_back(item);
  }
  std::sort(keys.ids.begin(), keys.ids.end());
  // Equal names fall back to the record number, the same order that checkStoredTag demands of the
  // index. Without this the scans could disagree on ties.
  std::sort(keys.names.begin(), keys.names.end(), [](const NameItem& a, const NameItem& b) {
    int c = std::memcmp(a.key, b.key, sizeof a.key);
    return c < 0 || (c == 0 && a.record < b.record);
  });
  return keys;
}

// The values 0 to 2 also index the result arrays in main, so a new kind of work needs larger
// arrays there as well as an entry in kWorks.
enum class Work { SeekIds, SeekPrefixes, Scan };
constexpr Work kWorks[] = {Work::SeekIds, Work::SeekPrefixes, Work::Scan};

const char* workName(Work work) {
  switch (work) {
    case Work::SeekIds: return "seek ID";
    case Work::SeekPrefixes: return "soft seek of a NAME prefix";
    case Work::Scan: return "ordered scan by UPPER(NAME)";
  }
  return "";
}

struct Timed {
  // Starts far above any expected time, so the first run replaces it when the minimum is taken.
  double seconds = 1e9;
  Answers answers;
};

// ---- the floor ----------------------------------------------------------

class Floor {
 public:
  // Keeps only a reference to the sorted keys, which must therefore outlive this object. The table
  // file must already be written.
  Floor(const std::string& table, const SortedKeys& keys) : keys_(keys), fd_(::open(table.c_str(), O_RDONLY)) {
    if (fd_ < 0) std::abort();
  }
  ~Floor() { ::close(fd_); }

  Answers run(Work work, const Queries& q) {
    Answers answers;
    switch (work) {
      case Work::SeekIds:
        for (std::uint32_t id : q.ids) {
          // Record numbers start at 1, so (id, 0) sorts just before the pair holding that ID.
          // Among (7, 3) and (9, 1), seeking 7 lands on (7, 3) and answers 3, while 8 lands on (9,
          // 1) and fails the equality test, answering 0.
          auto at = std::lower_bound(keys_.ids.begin(), keys_.ids.end(), std::make_pair(id, 0u));
          answer(answers, at != keys_.ids.end() && at->first == id ? at->second : 0);
        }
        break;
      case Work::SeekPrefixes:
        for (const std::string& prefix : q.prefixes) {
          // Only as many bytes as the prefix has are compared, which finds the first key that
          // starts with the prefix or sorts after it. If no key begins with ABCDE, the first one
          // beginning with ABCDF can be the answer; past the last key it is 0.
          auto at = std::lower_bound(keys_.names.begin(), keys_.names.end(), prefix, [](const NameItem& item, const std::string& p) {
            return std::memcmp(item.key, p.data(), p.size()) < 0;
          });
          answer(answers, at != keys_.names.end() ? at->record : 0);
        }
        break;
      case Work::Scan:
        // The scan does not touch the table file: record numbers and names both come from the
        // sorted keys.
        for (const NameItem& item : keys_.names) answers.add(item.record, item.key);
        break;
    }
    return answers;
  }

 private:
  // One pread of the record found, its name read from it.
  void answer(Answers& answers, std::uint32_t record) {
    if (record == 0) {
      answers.add(0, nullptr);
      return;
    }
    // Record numbers count from 1, so record 1 starts right after the header and record 3 starts
    // 158 bytes further on.
    const off_t at = static_cast<off_t>(header_ + (record - 1) * kKeyedRecordLength);
    // A short read aborts, because the name would otherwise come partly from the record read
    // before.
    if (::pread(fd_, buffer_, kKeyedRecordLength, at) != static_cast<ssize_t>(kKeyedRecordLength)) std::abort();
    answers.add(record, buffer_ + kKeyedName.offset);
  }

  const SortedKeys& keys_;
  int fd_;
  // Comes from the same layout that wrote the table, so the offsets match the file.
  std::size_t header_ = keyedLayout().headerLength();
  char buffer_[kKeyedRecordLength];
};

// ---- the driver ---------------------------------------------------------

class Driver {
 public:
  // The work area stays the caller's: it must be open while this object is used and is closed by
  // the caller.
  explicit Driver(WORKAREA* wa) : wa_(wa), m_(engine().methods()) {}

  Answers run(Work work, const Queries& q) {
    Answers answers;
    switch (work) {
      case Work::SeekIds:
        // The order has to be selected before the seeks, because the key bytes built below only
        // make sense in the ID order.
        focus(kIdOrder);
        for (std::uint32_t id : q.ids) {
          std::uint8_t key[8];
          expr::NumberToKey(key, id);
          // The value points into the local key array, so the array has to stay in scope until
          // dbfSeek returns.
          VALUE value = rawKey(key, sizeof key);
          m_.dbfSeek(wa_, 0, &value);
          std::int32_t found = 0;
          m_.dbfFound(wa_, &found);
          answer(answers, found != 0);
        }
        break;
      case Work::SeekPrefixes:
        focus(kNameOrder);
        // Soft seeking is a setting of the whole task, so it is switched on for this loop and back
        // off after it. Left on, it would carry over into the ID seeks of a later run.
        engine().mainTask().context().softSeek = 1;
        for (const std::string& prefix : q.prefixes) {
          VALUE value{};
          value.type = kValueText;
          value.length = static_cast<std::uint16_t>(prefix.size());
          value.payload.pointer = const_cast<char*>(prefix.c_str());
          m_.dbfSeek(wa_, 1, &value);
          std::int32_t eof = 0;
          // End of file decides here, not the found flag, because a soft seek that stops on a
          // later key counts as a hit, just as lower_bound does in the floor.
          m_.dbfEof(wa_, &eof);
          answer(answers, eof == 0);
        }
        engine().mainTask().context().softSeek = 0;
        break;
      case Work::Scan:
        focus(kNameOrder);
        m_.dbfGoTop(wa_);
        for (;;) {
          std::int32_t eof = 0;
          // Tested before each answer, so an empty table adds nothing and the position after the
          // last record is not counted.
          m_.dbfEof(wa_, &eof);
          if (eof) break;
          answer(answers, true);
          m_.dbfSkip(wa_, 1);
        }
        break;
    }
    // A seek that finds nothing answers 0 without a report: only a report
    // tells a failure.
    if (!engine().mainTask().errors().empty()) failed(workName(work));
    return answers;
  }

 private:
  // A numeric order is sought by its key bytes, as the host hands them.
  static VALUE rawKey(std::uint8_t* key, std::uint16_t length) {
    VALUE value{};
    value.type = kValueBlobContents;
    value.length = length;
    value.payload.pointer = key;
    return value;
  }

  void focus(std::uint16_t order) {
    if (!test::OrderCalls(m_).focus(wa_, order)) failed("dbfOrderListFocus");
  }

  // The current record's number and NAME; none when `onRecord` is false.
  void answer(Answers& answers, bool onRecord) {
    if (!onRecord) {
      answers.add(0, nullptr);
      return;
    }
    VALUE number{};
    m_.dbfRecno(wa_, &number);
    VALUE name{};
    name.type = kValueText;
    // The name is delivered into this object's own buffer, whose 64 bytes leave ample room for the
    // 20 characters that Answers reads. Each call overwrites it, so the name is folded in at once.
    name.payload.pointer = name_;
    m_.dbfGetValue(wa_, kKeyedNameField, &name);
    answers.add(static_cast<std::uint32_t>(number.payload.integer), name_);
  }

  [[noreturn]] void failed(const char* what) {
    std::fprintf(stderr, "%s failed\n", what);
    printErrors();
    std::exit(2);
  }

  WORKAREA* wa_;
  const DriverMethodTable& m_;
  char name_[64] = {};
};

// ---- SQLite -------------------------------------------------------------

#ifdef QF_HAVE_SQLITE
class Sqlite {
 public:
  Sqlite(const std::string& path, const KeyedRows& rows) : path_(path), db_(path) {
    createKeyedSqliteTable(db_);
    // Row IDs start at 1 and follow the record order, so a rowid equals the table's record number
    // and the answers can be compared directly.
    insertKeyedRows(db_, keyedColumns(rows), 1);
    // The indexes are built after the rows are in, which is cheaper than updating them on each
    // insert. The second must index the very expression the queries use, or INDEXED BY would make
    // them fail to prepare.
    db_.exec("CREATE INDEX t_id ON t(id); CREATE INDEX t_uname ON t(upper(name)); ANALYZE");
  }
  // This body runs before db_ is destroyed, so the file is unlinked while the database is still
  // open, which POSIX permits.
  ~Sqlite() { std::remove(path_.c_str()); }

  Answers run(Work work, const Queries& q) {
    Answers answers;
    switch (work) {
      case Work::SeekIds: {
        SqliteStatement select(db_.handle(), "SELECT rowid, name FROM t INDEXED BY t_id WHERE id = ?");
        for (std::uint32_t id : q.ids) {
          select.bind(1, static_cast<std::int64_t>(id));
          answerOne(select, answers);
        }
        break;
      }
      case Work::SeekPrefixes: {
        // The first key not below the prefix is what lower_bound returns in the floor, so both
        // treat a missing prefix alike.
        SqliteStatement select(db_.handle(),
                               "SELECT rowid, name FROM t INDEXED BY t_uname WHERE upper(name) >= ? "
                               "ORDER BY upper(name) LIMIT 1");
        for (const std::string& prefix : q.prefixes) {
          select.bind(1, std::string_view(prefix));
          answerOne(select, answers);
        }
        break;
      }
      case Work::Scan: {
        SqliteStatement select(db_.handle(), "SELECT rowid, name FROM t INDEXED BY t_uname ORDER BY upper(name)");
        while (select.step()) answers.add(static_cast<std::uint32_t>(select.integer(0)), select.text(1).data());
        break;
      }
    }
    return answers;
  }

 private:
  static void answerOne(SqliteStatement& select, Answers& answers) {
    if (select.step()) {
      answers.add(static_cast<std::uint32_t>(select.integer(0)), select.text(1).data());
      // A row leaves the statement active, and SQLite refuses new bindings until it is reset. When
      // no row comes, step has already done the reset.
      select.reset();
    } else {
      answers.add(0, nullptr);
    }
  }

  std::string path_;
  SqliteDatabase db_;
};
#endif

// The best of the runs; every run must answer as the first did.
template <typename Runner>
Timed timeRuns(Runner& runner, Work work, const Queries& q) {
  Timed timed;
  for (int run = 0; run < kRuns; ++run) {
    Stopwatch watch;
    Answers answers = runner.run(work, q);
    timed.seconds = std::min(timed.seconds, watch.seconds());
    // The first run sets the reference. A later run that differs ends the program, since a best
    // time over unequal work would mean nothing.
    if (run > 0 && !(answers == timed.answers)) {
      std::fprintf(stderr, "%s: run %d answered differently from the first\n", workName(work), run + 1);
      std::exit(3);
    }
    timed.answers = answers;
  }
  return timed;
}

bool agree(const char* who, Work work, const Answers& got, const Answers& floor) {
  if (got == floor) return true;
  std::fprintf(stderr, "%s: %s answers %llu hits (fingerprint %016llx), the floor %llu (%016llx)\n", workName(work), who,
               static_cast<unsigned long long>(got.hits), static_cast<unsigned long long>(got.fingerprint),
               static_cast<unsigned long long>(floor.hits), static_cast<unsigned long long>(floor.fingerprint));
  return false;
}

constexpr int kReaders = 4;

// The wall time of `readers` processes doing `work` at once on the shared
// table, each with its own engine (opened in the time, its cache empty);
// every one must answer as `expected`.
double readersAtOnce(const std::string& table, Work work, const Queries& q, const Answers& expected, int readers) {
  std::fflush(nullptr);
  Stopwatch watch;
  std::vector<pid_t> children;
  for (int i = 0; i < readers; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      WORKAREA* wa = openTable(1, table, true);
      Driver runner(wa);
      Answers answers = runner.run(work, q);
      closeTable(wa);
      std::_Exit(answers == expected ? 0 : 3);
    }
    children.push_back(pid);
  }
  bool agreed = true;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    agreed = agreed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  double seconds = watch.seconds();
  if (!agreed) {
    std::fprintf(stderr, "%s: a reader of %d at once answered differently\n", workName(work), readers);
    std::exit(3);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  if (count == 0) return 1;
  const std::size_t seeks = std::max<std::size_t>(1, count / 10);
  std::string folder = scratchFolder();
  std::string table = folder + "SEEKS.DBF";
  std::string cdx = folder + "SEEKS.CDX";
  printHeading("%zu records of %zu bytes, %zu seeks, in %s\n", count, kKeyedRecordLength, seeks, folder.c_str());

  KeyedRows rows = makeKeyedRows(count, 1, 11);
  test::writeFileBytes(table, keyedTableBytes(rows));
  std::remove(cdx.c_str());
  createKeyedTags(table, {&kKeyedIdTag, &kKeyedNameTag});
  for (const KeyedTag* tag : {&kKeyedIdTag, &kKeyedNameTag}) {
    std::string wrong = checkStoredTag(cdx, *tag, rows);
    if (!wrong.empty()) {
      std::fprintf(stderr, "%s\n", wrong.c_str());
      return 3;
    }
  }
  const Queries queries = makeQueries(rows, seeks);
  const SortedKeys keys = sortKeys(rows);

  int status = 0;
  Timed floor[3], exclusive[3], shared[3];
  {
    Floor runner(table, keys);
    for (Work work : kWorks) floor[static_cast<int>(work)] = timeRuns(runner, work, queries);
  }
  for (bool isShared : {false, true}) {
    WORKAREA* wa = openTable(1, table, isShared);
    Driver runner(wa);
    for (Work work : kWorks) (isShared ? shared : exclusive)[static_cast<int>(work)] = timeRuns(runner, work, queries);
    closeTable(wa);
  }
#ifdef QF_HAVE_SQLITE
  Timed sqlite[3];
  {
    Sqlite runner(folder + "seeks.sqlite", rows);
    for (Work work : kWorks) sqlite[static_cast<int>(work)] = timeRuns(runner, work, queries);
  }
#endif

  for (Work work : kWorks) {
    const int w = static_cast<int>(work);
    const double items = work == Work::Scan ? static_cast<double>(count) : static_cast<double>(seeks);
    const char* floorName = work == Work::Scan ? "pass over sorted keys" : "lower_bound + pread";
    bool same = agree("the exclusive driver", work, exclusive[w].answers, floor[w].answers) &
                agree("the shared driver", work, shared[w].answers, floor[w].answers);
#ifdef QF_HAVE_SQLITE
    same &= agree("SQLite", work, sqlite[w].answers, floor[w].answers);
#endif
    if (!same) {
      status = 3;
      continue;
    }
    std::string name = workName(work);
    report((name + ", exclusive").c_str(), exclusive[w].seconds, floor[w].seconds, floorName, items);
    report((name + ", shared").c_str(), shared[w].seconds, floor[w].seconds, floorName, items);
    report((name + ", shared against exclusive").c_str(), shared[w].seconds, exclusive[w].seconds, "exclusive", items);
    // Readers share the index: four processes at once against one alone,
    // each started the same way (its table opened and its cache filled in
    // the time).
    double alone = readersAtOnce(table, work, queries, shared[w].answers, 1);
    double together = readersAtOnce(table, work, queries, shared[w].answers, kReaders);
    report((name + ", 4 shared readers at once against 1").c_str(), together, alone, "1 reader process", items);
#ifdef QF_HAVE_SQLITE
    report((name + ", exclusive against SQLite").c_str(), exclusive[w].seconds, sqlite[w].seconds, "SQLite", items);
    report((name + ", shared against SQLite").c_str(), shared[w].seconds, sqlite[w].seconds, "SQLite", items);
#endif
  }
  std::remove(table.c_str());
  std::remove(cdx.c_str());
  return status;
}
