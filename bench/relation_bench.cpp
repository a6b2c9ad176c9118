// A parent walked in natural order with a relation into a child ten times
// its size, through the child's key tag, reading one parent field and one
// child field per record. Against (a) the same walk with a seek per record
// done by hand through the same order, and (b) SQLite's join of the same
// rows with an index on the child's key. The pairs read are compared before
// any ratio is printed.
//   relation_bench [parent records]      (default 100,000; the child has ten times as many)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

#ifdef QF_HAVE_SQLITE
#include "sqlite_support.h"
#endif

using namespace qf;
using namespace qf::bench;

namespace {

// Times three ways of pairing each parent record with its child and reduces what each way read to
// an Answers value. main works out the expected Answers from the rows in memory, so no timed side
// serves as the reference for another. The seeks by hand and the relation use the same two work
// areas, so the seeks are timed before the relation is set. SQLite gets the same rows in its own
// database and is left out when QF_HAVE_SQLITE is not defined.
constexpr int kRuns = 3;
constexpr int kKeyLength = 8;
constexpr int kValueLength = 10;

// keyOf(42) is K0000042. Numbers up to 9,999,999 fill exactly the kKeyLength characters of the KEY
// field.
std::string keyOf(std::size_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "K%07zu", n);
  return text;
}

// The pairs read, folded so that neither their order nor SQLite's join
// order matters, but any pair read differently does.
struct Answers {
  std::uint64_t pairs = 0;
  std::uint64_t sum = 0;
  // Reads exactly kValueLength characters from each pointer, so shorter values must be padded
  // before they come here. x and y go through one running hash, so it matters which value belongs
  // to which side.
  void add(const char* x, const char* y) {
    std::uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < kValueLength; ++i) h = (h ^ static_cast<unsigned char>(x[i])) * 1099511628211ull;
    for (int i = 0; i < kValueLength; ++i) h = (h ^ static_cast<unsigned char>(y[i])) * 1099511628211ull;
    // Adding gives the same result in any order, and unsigned overflow simply wraps.
    sum += h;
    ++pairs;
  }
  bool operator==(const Answers&) const = default;
};

struct Rows {
  std::vector<std::string> parentKeys, parentValues;  // parent record i + 1
  std::vector<std::string> childKeys, childValues;    // child record i + 1
};

// Needs at least one parent: with no children, the children - 1 that starts the shuffle would wrap
// round. main turns zero away first.
Rows makeRows(std::size_t parents) {
  Rows rows;
  const std::size_t children = parents * 10;
  std::mt19937 random(7);
  // Child keys in a shuffled order: the tag's order is not the record order.
  std::vector<std::size_t> order(children);
  // Every number from 1 to children occurs once, so child keys are unique and a parent key matches
  // a single child.
  for (std::size_t i = 0; i < children; ++i) order[i] = i + 1;
  for (std::size_t i = children - 1; i > 0; --i) std::swap(order[i], order[random() % (i + 1)]);
  for (std::size_t i = 0; i < children; ++i) {
    rows.childKeys.push_back(keyOf(order[i]));
    // The value follows from the key, not the record position: key 200000 gives 1400000 % 1000003
    // = 399997, so Y399997.
    rows.childValues.push_back("Y" + std::to_string(order[i] * 7 % 1000003));
    // Padded with spaces to the field's width, so the text in memory, in the DBF and in SQLite has
    // the same ten characters.
    rows.childValues.back().resize(kValueLength, ' ');
  }
  for (std::size_t i = 0; i < parents; ++i) {
    // Drawn from the existing child keys, so no lookup misses. Several parents may share a child,
    // and many children have no parent.
    rows.parentKeys.push_back(keyOf(random() % children + 1));
    rows.parentValues.push_back("X" + std::to_string(i));
    rows.parentValues.back().resize(kValueLength, ' ');
  }
  return rows;
}

// KEY becomes field 1 and the value field 2; Driver reads them by these numbers.
void writeTable(const std::string& path, const char* valueField, const std::vector<std::string>& keys,
                const std::vector<std::string>& values) {
  test::DbfBuilder builder;
  builder.field("KEY", 'C', kKeyLength).field(valueField, 'C', kValueLength);
  for (std::size_t i = 0; i < keys.size(); ++i) builder.record({keys[i], values[i]});
  builder.write(path);
}

// Borrows both work areas, which main opens and closes. The buffers are members, reused for each
// record.
class Driver {
 public:
  Driver(WORKAREA* parent, WORKAREA* child) : parent_(parent), child_(child), m_(engine().mainTask().hostMethods()) {}

  // The relation settles the child on each parent record.
  Answers related() { return walk(false); }
  // The same walk seeking the parent's key in the child by hand.
  Answers byHand() { return walk(true); }

 private:
  // One loop serves both ways, so they differ by the fetch of the key and the seek alone. Without
  // seekByHand the relation must already be set, as nothing else here moves the child.
  Answers walk(bool seekByHand) {
    Answers answers;
    m_.dbfGoTop(parent_);
    for (;;) {
      std::int32_t end = 0;
      // Tested before reading, so the record past the last one adds no pair.
      m_.dbfEof(parent_, &end);
      if (end) break;
      if (seekByHand) {
        VALUE key{};
        key.type = kValueText;
        key.payload.pointer = key_;
        m_.dbfGetValue(parent_, 1, &key);
        // Set after the fetch, so that the seek compares all eight characters of the key.
        key.length = kKeyLength;
        m_.dbfSeek(child_, 0, &key);
      }
      read(parent_, x_);
      read(child_, y_);
      answers.add(x_, y_);
      m_.dbfSkip(parent_, 1);
    }
    return answers;
  }

  void read(WORKAREA* wa, char* out) {
    VALUE value{};
    value.type = kValueText;
    value.payload.pointer = out;
    m_.dbfGetValue(wa, 2, &value);
  }

  WORKAREA* parent_;
  WORKAREA* child_;
  const DriverMethodTable& m_;
  char key_[kKeyLength + 1] = {};
  char x_[kValueLength + 1] = {};
  char y_[kValueLength + 1] = {};
};

#ifdef QF_HAVE_SQLITE
class Sqlite {
 public:
  Sqlite(const std::string& path, const Rows& rows) : path_(path), db_(path) {
    // Creating and filling the tables is one transaction, which spares a commit per row.
    db_.exec("CREATE TABLE p(key TEXT, x TEXT); CREATE TABLE c(key TEXT, y TEXT); BEGIN");
    insert("INSERT INTO p VALUES (?, ?)", rows.parentKeys, rows.parentValues);
    insert("INSERT INTO c VALUES (?, ?)", rows.childKeys, rows.childValues);
    // The index is built once the rows are in, and ANALYZE gives SQLite's planner statistics on
    // it. None of this is timed, as the constructor runs before best().
    db_.exec("COMMIT; CREATE INDEX c_key ON c(key); ANALYZE");
  }
  ~Sqlite() { std::remove(path_.c_str()); }

  Answers join() {
    Answers answers;
    // Prepared inside join(), so preparing is part of each run's time. No ORDER BY is needed,
    // because the fold ignores order.
    SqliteStatement select(db_.handle(), "SELECT p.x, c.y FROM p JOIN c ON c.key = p.key");
    while (select.step()) answers.add(select.text(0).data(), select.text(1).data());
    return answers;
  }

 private:
  void insert(const char* sql, const std::vector<std::string>& keys, const std::vector<std::string>& values) {
    SqliteStatement statement(db_.handle(), sql);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      statement.bind(1, std::string_view(keys[i])).bind(2, std::string_view(values[i]));
      statement.step();
    }
  }

  std::string path_;
  SqliteDatabase db_;
};
#endif

struct Timed {
  double seconds = 1e30;
  Answers answers;
};

// Keeps the shortest time of kRuns runs. Different answers between runs end the program, since the
// time would then belong to no single result.
template <typename Work>
Timed best(const char* what, Work work) {
  Timed timed;
  for (int run = 0; run < kRuns; ++run) {
    Stopwatch watch;
    Answers answers = work();
    timed.seconds = std::min(timed.seconds, watch.seconds());
    // The first run has nothing to compare with: timed.answers is still empty then.
    if (run > 0 && !(answers == timed.answers)) {
      std::fprintf(stderr, "%s: run %d answered differently from the first\n", what, run + 1);
      std::exit(3);
    }
    timed.answers = answers;
  }
  return timed;
}

// Reports a mismatch but does not exit, so main can test every side and delete its files first.
bool agree(const char* who, const Answers& got, const Answers& expected) {
  if (got == expected) return true;
  std::fprintf(stderr, "%s read %llu pairs (sum %016llx), expected %llu (%016llx)\n", who,
               static_cast<unsigned long long>(got.pairs), static_cast<unsigned long long>(got.sum),
               static_cast<unsigned long long>(expected.pairs), static_cast<unsigned long long>(expected.sum));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t parents = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  if (parents == 0) return 1;
  std::string folder = scratchFolder();
  std::string parentTable = folder + "PARENT.DBF";
  std::string childTable = folder + "CHILD.DBF";
  std::string childIndex = folder + "CHILD.CDX";
  printHeading("%zu parent records related to %zu child records by a key tag, in %s\n", parents, parents * 10,
               folder.c_str());
  const Rows rows = makeRows(parents);
  writeTable(parentTable, "X", rows.parentKeys, rows.parentValues);
  writeTable(childTable, "Y", rows.childKeys, rows.childValues);
  std::remove(childIndex.c_str());

  // What every side must read: each parent's value with its child's.
  Answers expected;
  {
    // Indexed by key number, which starts at 1, hence the extra entry. K0000042 loses its K and
    // becomes 42, whose entry is that child's position in rows.
    std::vector<std::size_t> childOfKey(rows.childKeys.size() + 1);
    for (std::size_t i = 0; i < rows.childKeys.size(); ++i) childOfKey[std::stoul(rows.childKeys[i].substr(1))] = i;
    for (std::size_t i = 0; i < parents; ++i) {
      expected.add(rows.parentValues[i].c_str(),
                   rows.childValues[childOfKey[std::stoul(rows.parentKeys[i].substr(1))]].c_str());
    }
  }

  WORKAREA* parent = openTable(1, parentTable, false);
  WORKAREA* child = openTable(2, childTable, false);
  host::Task& task = engine().mainTask();
  if (test::OrderCalls(engine().methods()).create(child, {.key = "KEY", .tag = "KEY"}) != 1) {
    printErrors();
    return 2;
  }
  Driver driver(parent, child);
  Timed byHand = best("seek by hand", [&] { return driver.byHand(); });
  // 1 and 2 are the area numbers given to openTable above.
  if (task.relations().relate(1, 2, "KEY") != host::RelationGraph::Outcome::related) {
    printErrors();
    return 2;
  }
  Timed related = best("relation", [&] { return driver.related(); });
  // Taken off before either table closes, so no relation is left pointing at a closed area.
  task.relations().clear(1);
  closeTable(child);
  closeTable(parent);
#ifdef QF_HAVE_SQLITE
  Timed sqlite;
  {
    // Built outside the timing; the block's end closes the database and removes its file.
    Sqlite db(folder + "relation.sqlite", rows);
    sqlite = best("SQLite join", [&] { return db.join(); });
  }
#endif
  // A single & evaluates both calls, so a mismatch in the first does not hide one in the second.
  bool same = agree("the relation", related.answers, expected) & agree("the seeks by hand", byHand.answers, expected);
#ifdef QF_HAVE_SQLITE
  same &= agree("SQLite", sqlite.answers, expected);
#endif
  std::remove(parentTable.c_str());
  std::remove(childTable.c_str());
  std::remove(childIndex.c_str());
  if (!same) return 3;
  // Each parent yields one pair, so the number of parents is the number of items for every side.
  const double items = static_cast<double>(parents);
  report("relation walk reading one child field", related.seconds, byHand.seconds, "seek by hand", items);
#ifdef QF_HAVE_SQLITE
  report("relation walk against SQLite's join", related.seconds, sqlite.seconds, "SQLite join", items);
#endif
  return 0;
}
