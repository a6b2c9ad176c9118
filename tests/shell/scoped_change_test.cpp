// REPLACE, DELETE and RECALL over a scope change every record of the scope
// exactly once, in whatever order the table is walked and however the
// change moves the records in that order: checked against a model that
// takes the scope from the order as it stood before the command.
#include <algorithm>
#include <cstdlib>
#include <set>

#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

struct Row {
  int n;
  int g;
  bool f;
  bool deleted;
};

// A controlling order as the model sees it: the records it holds, sorted by
// key (ties in record order), and for a unique order the first record of
// each key.
struct OrderModel {
  const char* command;  // "" for record order
  int (*key)(const Row&);
  bool (*holds)(const Row&);
  bool unique;
};

const OrderModel kNatural{"", nullptr, nullptr, false};
const OrderModel kAscending{"INDEX ON n TAG n", [](const Row& r) { return r.n; }, nullptr, false};
const OrderModel kDescending{"INDEX ON n TAG nd DESCENDING", [](const Row& r) { return -r.n; }, nullptr, false};
const OrderModel kFlagged{"INDEX ON n TAG nf FOR f", [](const Row& r) { return r.n; },
                          [](const Row& r) { return r.f; }, false};
const OrderModel kUnique{"INDEX ON g TAG gu UNIQUE", [](const Row& r) { return r.g; }, nullptr, true};
const OrderModel kLive{"INDEX ON n TAG live FOR .NOT. DELETED()", [](const Row& r) { return r.n; },
                       [](const Row& r) { return !r.deleted; }, false};
const OrderModel kDead{"INDEX ON n TAG dead FOR DELETED()", [](const Row& r) { return r.n; },
                       [](const Row& r) { return r.deleted; }, false};

enum class Reach { all, next, rest };

struct Case {
  const OrderModel* order;
  bool deletedOn;
  int start;  // records skipped from the top before the command
  const char* command;
  Reach reach;
  int count;  // NEXT n
  bool (*whileCondition)(const Row&);
  bool (*forCondition)(const Row&);
  void (*change)(Row&);
};

// Record numbers in the order's sequence, without the records SET DELETED ON
// hides.
std::vector<std::uint32_t> sequenceOf(const std::vector<Row>& rows, const OrderModel& order, bool deletedOn) {
  std::vector<std::uint32_t> sequence;
  std::set<int> keys;
  for (std::uint32_t r = 1; r <= rows.size(); ++r) {
    const Row& row = rows[r - 1];
    if (order.holds != nullptr && !order.holds(row)) continue;
    if (order.unique && !keys.insert(order.key(row)).second) continue;
    sequence.push_back(r);
  }
  if (order.key != nullptr) {
    std::stable_sort(sequence.begin(), sequence.end(), [&](std::uint32_t a, std::uint32_t b) {
      return order.key(rows[a - 1]) < order.key(rows[b - 1]);
    });
  }
  if (deletedOn) std::erase_if(sequence, [&](std::uint32_t r) { return rows[r - 1].deleted; });
  return sequence;
}

// Applies the case to `rows` as the command should; answers the record the
// table stands on afterwards (the record count + 1 at the end).
std::uint32_t applyModel(const Case& c, std::vector<Row>& rows) {
  std::vector<std::uint32_t> sequence = sequenceOf(rows, *c.order, c.deletedOn);
  std::uint32_t end = static_cast<std::uint32_t>(rows.size()) + 1;
  std::size_t at = c.reach == Reach::all ? 0 : static_cast<std::size_t>(c.start);
  std::vector<std::uint32_t> changed;
  for (int taken = 0; at < sequence.size(); ++at) {
    const Row& row = rows[sequence[at] - 1];
    if (c.whileCondition != nullptr && !c.whileCondition(row)) {
      end = sequence[at];
      break;
    }
    if (c.forCondition == nullptr || c.forCondition(row)) changed.push_back(sequence[at]);
    if (c.reach == Reach::next && ++taken == c.count) {
      end = sequence[at];
      break;
    }
  }
  for (std::uint32_t r : changed) c.change(rows[r - 1]);
  return end;
}

std::string shown(const Row& r) {
  return std::to_string(r.n) + "," + std::to_string(r.g) + (r.f ? ",T" : ",F") + (r.deleted ? "*" : "");
}

// The records that differ from the model (the first few) and how many.
std::string differences(const std::vector<Row>& stored, const std::vector<Row>& model) {
  std::string out;
  int count = 0;
  for (std::size_t r = 0; r < model.size(); ++r) {
    const Row& a = stored[r];
    const Row& b = model[r];
    if (a.n == b.n && a.g == b.g && a.f == b.f && a.deleted == b.deleted) continue;
    if (++count <= 3) out += "record " + std::to_string(r + 1) + " " + shown(a) + " not " + shown(b) + "; ";
  }
  return count == 0 ? "" : out + std::to_string(count) + " records differ";
}

// n a permutation of 1..30, g with repeats, every third flagged, every fifth deleted.
std::vector<Row> smallTable() {
  std::vector<Row> rows;
  for (int i = 1; i <= 30; ++i) rows.push_back({(i * 7) % 30 + 1, i % 4, i % 3 == 0, i % 5 == 0});
  return rows;
}

class ScopedChangeTest : public ShellFixture {
 protected:
  static constexpr std::size_t kRecordLength = 1 + 5 + 5 + 1;

  void writeTable(const std::string& file, const std::vector<Row>& rows) {
    DbfBuilder b;
    b.field("N", 'N', 5).field("G", 'N', 5).field("F", 'L', 1);
    for (const Row& row : rows) {
      b.record({std::to_string(row.n), std::to_string(row.g), row.f ? "T" : "F"}, row.deleted);
    }
    b.write(file);
  }

  // The rows as the file holds them, read without the driver.
  std::vector<Row> readTable(const std::string& file, std::size_t count) {
    std::vector<std::uint8_t> bytes = readFileBytes(file);
    std::size_t header = 32 + 32 * 3 + 1;
    std::vector<Row> rows;
    if (bytes.size() < header + count * kRecordLength) return rows;
    for (std::size_t r = 0; r < count; ++r) {
      std::string record(bytes.begin() + static_cast<std::ptrdiff_t>(header + r * kRecordLength),
                         bytes.begin() + static_cast<std::ptrdiff_t>(header + (r + 1) * kRecordLength));
      rows.push_back({std::atoi(record.substr(1, 5).c_str()), std::atoi(record.substr(6, 5).c_str()), record[11] == 'T',
                      record[0] == '*'});
    }
    return rows;
  }

  // Runs the case on a fresh table opened in `mode` and checks the file and
  // where the table stands against the model.
  void runCase(const Case& c, const std::string& mode, const std::string& file) {
    std::vector<Row> rows = smallTable();
    writeTable(file, rows);
    std::string setup = "USE " + file + " " + mode + "; ";
    if (*c.order->command != '\0') {
      run("USE " + file + " EXCLUSIVE; " + c.order->command);
      setup += "SET ORDER TO 1; ";
    }
    if (c.deletedOn) setup += "SET DELETED ON; ";
    if (c.reach != Reach::all) setup += "GO TOP; SKIP " + std::to_string(c.start) + "; ";
    bool ok = false;
    std::string printed = run(setup + c.command + "; ? RECNO()", &ok);
    task().context().deletedSwitch = 0;
    EXPECT_TRUE(ok) << printed;
    std::uint32_t end = applyModel(c, rows);
    std::string last = printed.substr(printed.find_last_of('\n', printed.size() - 2) + 1);
    EXPECT_EQ(std::atoi(last.c_str()), static_cast<int>(end)) << printed;
    std::vector<Row> stored = readTable(file, rows.size());
    ASSERT_EQ(stored.size(), rows.size());
    EXPECT_EQ(differences(stored, rows), "");
  }
};

void forwards(Row& r) { r.n += 100; }
void backwards(Row& r) { r.n -= 100; }
void mirrored(Row& r) { r.n = 200 - r.n; }
void unflag(Row& r) { r.f = false; }
void regroup(Row& r) { r.g += 10; }
void markDeleted(Row& r) { r.deleted = true; }
void unmarkDeleted(Row& r) { r.deleted = false; }
bool flagged(const Row& r) { return r.f; }
bool below20(const Row& r) { return r.n < 20; }
bool below25(const Row& r) { return r.n < 25; }
bool above5(const Row& r) { return r.n > 5; }
bool above10(const Row& r) { return r.n > 10; }
bool below15(const Row& r) { return r.n < 15; }

TEST_F(ScopedChangeTest, EveryRecordInScopeIsChangedOnce) {
  const Case cases[] = {
      {&kAscending, false, 0, "REPLACE n WITH n + 100 ALL", Reach::all, 0, nullptr, nullptr, forwards},
      {&kAscending, false, 0, "REPLACE n WITH n - 100 ALL", Reach::all, 0, nullptr, nullptr, backwards},
      {&kAscending, false, 0, "REPLACE n WITH 200 - n ALL", Reach::all, 0, nullptr, nullptr, mirrored},
      {&kAscending, false, 3, "REPLACE n WITH n + 100 NEXT 5", Reach::next, 5, nullptr, nullptr, forwards},
      {&kAscending, false, 10, "REPLACE n WITH n - 100 REST", Reach::rest, 0, nullptr, nullptr, backwards},
      {&kAscending, false, 2, "REPLACE n WITH n + 100 WHILE n < 20", Reach::rest, 0, below20, nullptr, forwards},
      {&kAscending, false, 0, "REPLACE n WITH n + 100 FOR f", Reach::all, 0, nullptr, flagged, forwards},
      {&kAscending, false, 4, "REPLACE n WITH n - 100 NEXT 20 FOR f", Reach::next, 20, nullptr, flagged, backwards},
      {&kDescending, false, 0, "REPLACE n WITH n + 100 ALL", Reach::all, 0, nullptr, nullptr, forwards},
      {&kDescending, false, 0, "REPLACE n WITH n - 100 ALL", Reach::all, 0, nullptr, nullptr, backwards},
      {&kDescending, false, 0, "REPLACE n WITH n - 100 FOR n > 10", Reach::all, 0, nullptr, above10, backwards},
      {&kDescending, false, 1, "REPLACE n WITH n - 100 NEXT 4", Reach::next, 4, nullptr, nullptr, backwards},
      {&kDescending, false, 0, "REPLACE n WITH 200 - n WHILE n > 5", Reach::rest, 0, above5, nullptr, mirrored},
      {&kFlagged, false, 0, "REPLACE f WITH .F. ALL", Reach::all, 0, nullptr, nullptr, unflag},
      {&kFlagged, false, 0, "REPLACE n WITH n + 100 ALL", Reach::all, 0, nullptr, nullptr, forwards},
      {&kFlagged, false, 1, "REPLACE f WITH .F. NEXT 3", Reach::next, 3, nullptr, nullptr, unflag},
      {&kUnique, false, 0, "REPLACE g WITH g + 10 ALL", Reach::all, 0, nullptr, nullptr, regroup},
      {&kNatural, false, 2, "REPLACE n WITH n + 100 WHILE n < 25 NEXT 10", Reach::next, 10, below25, nullptr,
       forwards},
      // Deletion under SET DELETED ON takes records out of the walk (and out
      // of an order that holds only live records) as it goes.
      {&kLive, true, 0, "DELETE ALL", Reach::all, 0, nullptr, nullptr, markDeleted},
      {&kLive, true, 0, "DELETE FOR f", Reach::all, 0, nullptr, flagged, markDeleted},
      {&kLive, true, 2, "DELETE NEXT 4", Reach::next, 4, nullptr, nullptr, markDeleted},
      {&kAscending, true, 0, "DELETE WHILE n < 15", Reach::rest, 0, below15, nullptr, markDeleted},
      {&kNatural, true, 1, "DELETE NEXT 3", Reach::next, 3, nullptr, nullptr, markDeleted},
      {&kDead, false, 0, "RECALL ALL", Reach::all, 0, nullptr, nullptr, unmarkDeleted},
      {&kDead, false, 1, "RECALL NEXT 2", Reach::next, 2, nullptr, nullptr, unmarkDeleted},
      {&kDead, false, 0, "REPLACE n WITH n + 100 ALL", Reach::all, 0, nullptr, nullptr, forwards},
      // Under SET DELETED ON an order of deleted records shows none.
      {&kDead, true, 0, "RECALL ALL", Reach::all, 0, nullptr, nullptr, unmarkDeleted},
      {&kDead, true, 0, "DELETE ALL", Reach::all, 0, nullptr, nullptr, markDeleted},
  };
  int number = 0;
  for (const char* mode : {"EXCLUSIVE", "SHARED"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode) + ": " + c.order->command + (c.deletedOn ? "; SET DELETED ON" : "") +
                   "; SKIP " + std::to_string(c.start) + "; " + c.command);
      runCase(c, mode, path("T" + std::to_string(++number) + ".DBF"));
    }
  }
}

// Thousands of records with repeated keys: each flagged one is moved on by
// one, forwards past records still to come, exactly once.
TEST_F(ScopedChangeTest, ChangeOfTheKeyOverManyRecordsWithRepeatedKeys) {
  std::vector<Row> rows;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 5000; ++i) {
    seed = seed * 1103515245u + 12345u;
    rows.push_back({static_cast<int>((seed >> 8) % 700), 0, ((seed >> 20) & 1) != 0, false});
  }
  std::string file = path("MANY.DBF");
  writeTable(file, rows);
  bool ok = false;
  std::string printed = run("USE " + file + " EXCLUSIVE; INDEX ON n TAG n; REPLACE n WITH n + 1 FOR f", &ok);
  EXPECT_TRUE(ok) << printed;
  std::vector<Row> stored = readTable(file, rows.size());
  ASSERT_EQ(stored.size(), rows.size());
  for (Row& row : rows) row.n += row.f ? 1 : 0;
  EXPECT_EQ(differences(stored, rows), "");
}

}  // namespace
}  // namespace qf::test
