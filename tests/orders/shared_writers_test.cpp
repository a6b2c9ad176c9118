// Processes append, change, delete and recall records of one shared table at
// once while its five tags (two of them with a FOR condition) are open in
// each, and another process walks every order top to bottom again and again:
// each walk it makes is in key order. Afterwards every record is there once,
// CHECK finds nothing and every tag holds exactly the keys of the records.
// The same with one writer whose index page writes fail now and then: it is
// told of each failure and goes on, and nobody else's keys suffer; only the
// records whose write it was told failed may lack their key (or keep one
// they had before).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "file/fault_io.h"
#include "frame/check_entry.h"
#include "host/task.h"
#include "index/stored_keys.h"
#include "orders/order_model.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/helper_host.h"
#include "support/helper_process.h"
#include "support/order_calls.h"
#include "support/order_walk.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// WHO C2, N N6, NAME C8, AMT N8, OK L1.
constexpr std::size_t kWho = 1, kNumber = 3, kName = 9, kAmount = 17, kOk = 25;
constexpr int kStartRecords = 400;
constexpr int kOperations = 3000;
// The writer whose page writes fail; nobody else changes its records, so
// that a key its failed write left out troubles only itself.
const std::string kFailingWriter = "PF";

struct SharedTag {
  OrderRequest request;
  bool numeric;
};

const std::vector<SharedTag>& sharedTags() {
  static const std::vector<SharedTag> tags = {
      {{.key = "NAME", .tag = "NAME"}, false},
      {{.key = "AMT", .tag = "AMT"}, true},
      {{.key = "WHO+STR(N,6)", .tag = "IDENT"}, false},
      {{.key = "NAME", .tag = "LIVE", .forText = "AMT > 0 .AND. .NOT. DELETED()"}, false},
      {{.key = "AMT", .tag = "OKAMT", .forText = "OK"}, true},
  };
  return tags;
}

std::vector<ModelTag> modelTags() {
  auto name = [](const RecordImage& r) { return r.substr(kName, 8); };
  auto amount = [](const RecordImage& r) { return numericKey(fieldNumber(r, kAmount, 8)); };
  return {
      {"NAME", name, nullptr},
      {"AMT", amount, nullptr},
      {"IDENT", [](const RecordImage& r) { return r.substr(kWho, 8); }, nullptr},
      {"LIVE", name, [](const RecordImage& r) { return fieldNumber(r, kAmount, 8) > 0 && !isDeleted(r); }},
      {"OKAMT", amount, [](const RecordImage& r) { return r[kOk] == 'T'; }},
  };
}

std::string record(const std::string& who, int number, long name, long amount, bool ok) {
  char text[64];
  static_assert(kOk + 1 == 26, "the record's length");
  std::snprintf(text, sizeof text, " %-2s%6dn%07ld%8ld%c", who.c_str(), number, name, amount, ok ? 'T' : 'F');
  return text;
}

std::string fresh(const std::string& who, int number, std::mt19937& random) {
  return record(who, number, static_cast<long>(random() % 5000000), static_cast<long>(random() % 20001) - 10000,
                random() % 2 == 0);
}

// A change moves the name and the amount only upwards, so that a key never
// moves behind a reader's position: a walk that follows the changes stays in
// key order even when it meets a record again under its new key.
std::string changed(const std::string& image, std::mt19937& random) {
  const long name = std::strtol(image.substr(kName + 1, 7).c_str(), nullptr, 10);
  const long amount = std::strtol(image.substr(kAmount, 8).c_str(), nullptr, 10);
  return record(image.substr(kWho, 2), std::atoi(image.substr(kNumber, 6).c_str()),
                std::min(9999999L, name + 1 + static_cast<long>(random() % 100000)),
                std::min(99999999L, amount + 1 + static_cast<long>(random() % 3000)), random() % 2 == 0);
}

std::string codesText(const std::vector<host::ErrorEntry>& errors) {
  std::string text;
  for (const host::ErrorEntry& error : errors) text += (text.empty() ? "" : " ") + std::to_string(error.code);
  return "[" + text + "]";
}

bool waitForFile(const std::string& file) {
  for (int i = 0; i < 3000 && !std::filesystem::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::filesystem::exists(file);
}

// A writer: appends records and changes, deletes and recalls records (any
// writer's but the failing writer's; the failing writer only its own), each
// under the record's lock. Every write it intends goes on a line of its log,
// "W number image" when the driver said it was written and "F number image"
// when it said it failed; the last line is "appended N".
QF_TEST_HELPER(sharedWriter) {
  const std::string& table = arguments.at(0);
  const std::string& who = arguments.at(1);
  std::mt19937 random(static_cast<unsigned>(std::stoul(arguments.at(2))));
  std::ofstream log(arguments.at(3), std::ios::binary);
  const std::string& readerReady = arguments.at(4);
  const bool failing = who == kFailingWriter;
  return inHelperHost(table, 0, [&](const DriverMethodTable& m, WORKAREA* wa) {
    host::Task& task = *host::Task::current();
    wa->task->lockWait = 5;
    OrderCalls orders(m);
    if (failing) {
      // Its index file on the fault backend, its table file not: only page
      // and header writes of the index fail.
      const std::string index = table.substr(0, table.size() - 4) + ".CDX";
      if (orders.clear(wa) != 1) return 12;
      installFaultIo();
      if (orders.add(wa, index) != 1 || wa->orderCount != static_cast<int>(sharedTags().size())) return 13;
    }
    if (!waitForFile(readerReady)) return 14;
    std::vector<std::int32_t> mine;
    std::set<std::int32_t> failedRecords;
    int failures = 0;
    for (int op = 0; op < kOperations; ++op) {
      const unsigned choice = random() % 100;
      std::int32_t number = 0;
      std::string image;
      if (choice < 40) {
        if (!m.dbfAppend(wa, 0)) return log << "op " << op << ": append failed " << codesText(task.errors()) << '\n', 20;
        VALUE here{};
        here.type = kValueInt32;
        m.dbfRecno(wa, &here);
        number = here.payload.integer;
        image = fresh(who, static_cast<int>(mine.size()) + 1, random);
        mine.push_back(number);
      } else {
        if (failing) {
          if (mine.empty()) continue;
          number = mine[random() % mine.size()];
        } else {
          std::int32_t count = 0;
          if (!m.dbfRecCount(wa, &count) || count < 1) return 23;
          number = 1 + static_cast<std::int32_t>(random() % static_cast<unsigned>(count));
        }
        DBLOCKINFO lock{};
        lock.method = 2;
        lock.record = number;
        // Busy past the lock wait: another operation instead.
        if (!m.dbfLock(wa, &lock) || lock.result != 1) {
          task.clearErrors();
          continue;
        }
        if (!m.dbfGo(wa, static_cast<std::uint32_t>(number))) return 25;
        const std::string stored(reinterpret_cast<const char*>(wa->dbfArea->recordBuffer), wa->dbfArea->recordLength);
        if ((stored.substr(kWho, 2) == kFailingWriter) != failing || stored.substr(kWho, 2) == "  ") {
          m.dbfUnlock(wa, 0);
          continue;
        }
        image = choice < 75 ? changed(stored, random) : stored;
        if (choice >= 75) image[0] = choice < 90 ? '*' : ' ';
      }
      std::uint16_t put = 1;
      if (choice < 75) {
        put = m.dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(image.data()));
      } else if (choice < 90) {
        put = m.dbfDelete(wa);
      } else {
        put = m.dbfRecall(wa);
      }
      if (!put) return log << "op " << op << " record " << number << ": put failed " << codesText(task.errors()) << '\n', 26;
      // Now and then one of the next few index writes fails.
      if (failing && random() % 3 == 0) setFaultPlan({.failWrite = 1 + static_cast<int>(random() % 4)});
      const bool flushed = m.dbfFlush(wa) == 1;
      const int pageWritesFailed = failing ? failedWrites() : 0;
      if (failing) clearFaults();
      if (choice >= 40) m.dbfUnlock(wa, 0);
      std::vector<host::ErrorEntry> errors = task.errors();
      task.clearErrors();
      const bool writeReported =
          std::any_of(errors.begin(), errors.end(), [](const host::ErrorEntry& e) { return e.code == kFileWrite; });
      // A key an earlier failed write left out is reported missing when
      // that record is written again, which may be now (a record the
      // failure left changed goes out with the next move). Only this
      // writer's records can be such records: nobody else writes them.
      const bool earlierFailure = !failedRecords.empty();
      const bool onlyMissingKeys = !errors.empty() && std::all_of(errors.begin(), errors.end(), [](const host::ErrorEntry& e) {
        return e.code == kOrderKeyDelete;
      });
      if (pageWritesFailed > 0) {
        // A call reports its first failure: a key an earlier failure left
        // out, said before the page write failed, stands for both.
        if (flushed || !(writeReported || (earlierFailure && onlyMissingKeys))) {
          log << "op " << op << " record " << number << ": a page write failed but the write "
              << (flushed ? "succeeded" : "reported only") << " " << codesText(errors) << '\n';
          return 40;
        }
      } else if (!flushed || !errors.empty()) {
        if (!(earlierFailure && onlyMissingKeys)) {
          log << "op " << op << " record " << number << ": the write " << (flushed ? "reported" : "failed") << " "
              << codesText(errors) << '\n';
          return 41;
        }
      }
      const bool failed = pageWritesFailed > 0 || !flushed;
      if (failed) {
        failedRecords.insert(number);
        ++failures;
      }
      log << (failed ? 'F' : 'W') << ' ' << number << ' ' << image << '\n' << std::flush;
    }
    log << "appended " << mine.size() << '\n';
    if (failing) log << "failures " << failures << '\n';
    return m.dbfFlush(wa) ? 0 : 28;
  });
}

// A reader: until the stop file appears, walks every order from the top to
// the end, reading each step's key from the order (order info 14). Every walk
// must go strictly upwards by (key, record); it may meet a record again under
// a key that moved up since. A step may fail only by waiting out the lock
// wait. Its log's last line is "rounds N walks M keys K waits W".
QF_TEST_HELPER(orderWalker) {
  const std::string& table = arguments.at(0);
  const std::string& stop = arguments.at(1);
  std::ofstream log(arguments.at(2), std::ios::binary);
  const std::string& ready = arguments.at(3);
  return inHelperHost(table, 0, [&](const DriverMethodTable& m, WORKAREA* wa) {
    host::Task& task = *host::Task::current();
    wa->task->lockWait = 5;
    if (wa->orderCount != static_cast<int>(sharedTags().size())) return 12;
    std::ofstream(ready) << "1";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int rounds = 0, walks = 0, waits = 0;
    long keys = 0;
    for (bool last = false; !last;) {
      last = std::filesystem::exists(stop);
      if (std::chrono::steady_clock::now() > deadline) return log << "the stop file never came\n", 30;
      for (std::uint16_t t = 1; t <= sharedTags().size(); ++t) {
        const bool numeric = sharedTags()[t - 1].numeric;
        std::string previousKey;
        double previousNumber = 0;
        std::int32_t previousRecord = 0;
        std::string fault;
        OrderWalk walk = walkOrder(m, wa, t, 10'000'000, [&](std::int32_t number) {
          char text[256] = {};
          const std::uint16_t length = m.dbfOrderInfo(wa, 14, text);
          if (length == 0 || length > 64) {
            fault = "no key at record " + std::to_string(number);
            return false;
          }
          const std::string key(text, length);
          const double value = numeric ? std::strtod(key.c_str(), nullptr) : 0;
          if (previousRecord != 0) {
            const bool upwards = numeric ? (value > previousNumber || (value == previousNumber && number > previousRecord))
                                         : (key > previousKey || (key == previousKey && number > previousRecord));
            if (!upwards) {
              fault = "record " + std::to_string(number) + " key '" + key + "' after record " +
                      std::to_string(previousRecord) + " key '" + previousKey + "'";
              return false;
            }
          }
          previousKey = key;
          previousNumber = value;
          previousRecord = number;
          ++keys;
          return true;
        });
        std::vector<host::ErrorEntry> errors = task.errors();
        task.clearErrors();
        const std::string where = sharedTags()[t - 1].request.tag + " walk " + std::to_string(walks) + ": ";
        if (!fault.empty()) return log << where << fault << '\n', 31;
        if (!walk.whole) {
          const bool waited = walk.failedStepTook >= std::chrono::seconds(wa->task->lockWait);
          const bool lockErrorsOnly = std::all_of(errors.begin(), errors.end(), [](const host::ErrorEntry& e) {
            return e.code == kLockError;
          });
          if (!waited || !lockErrorsOnly) {
            return log << where << walk.stopped << " " << codesText(errors) << '\n', 32;
          }
          ++waits;
        } else if (!errors.empty()) {
          return log << where << "reported " << codesText(errors) << '\n', 33;
        }
        ++walks;
      }
      if (!last) ++rounds;
    }
    log << "rounds " << rounds << " walks " << walks << " keys " << keys << " waits " << waits << '\n';
    return 0;
  });
}

std::string fileText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The number after `word` on the log line that starts with it; -1 when none.
long logged(const std::string& text, const std::string& word) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(word + " ", 0) == 0) return std::atol(line.c_str() + word.size() + 1);
  }
  return -1;
}

// A failing writer's intended writes: each record's images in the order
// written, and the records whose write it was told failed.
struct WriteHistory {
  std::map<std::int32_t, std::vector<RecordImage>> images;
  std::set<std::int32_t> failed;
};

WriteHistory historyOf(const std::string& text, std::size_t recordLength) {
  WriteHistory history;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 4 || (line[0] != 'W' && line[0] != 'F') || line[1] != ' ') continue;
    const std::size_t space = line.find(' ', 2);
    const std::int32_t number = std::atoi(line.substr(2, space - 2).c_str());
    history.images[number].push_back(line.substr(space + 1, recordLength));
    if (line[0] == 'F') history.failed.insert(number);
  }
  return history;
}

struct CheckFinding {
  std::uint16_t problemKind;
  std::int32_t record;
  std::string line;
};

void QF_CALL collectCheckLine(void* context, const CheckLine* line) {
  if (line->kind == kCheckProblem || line->kind == kCheckWarning) {
    static_cast<std::vector<CheckFinding>*>(context)->push_back({line->problemKind, line->record, line->line});
  }
}

class SharedWritersTest : public DriverTest {
 protected:
  // Runs `writers` (names of two letters) and the reader over a table of
  // start records; then checks the table, its orders and CHECK's verdict.
  void runAndCheck(const std::vector<std::string>& writers) {
    DbfBuilder builder;
    builder.field("WHO", 'C', 2).field("N", 'N', 6).field("NAME", 'C', 8).field("AMT", 'N', 8).field("OK", 'L', 1);
    std::mt19937 random(99);
    for (int i = 1; i <= kStartRecords; ++i) {
      const RecordImage r = fresh("S0", i, random);
      builder.record({r.substr(kWho, 2), r.substr(kNumber, 6), r.substr(kName, 8), r.substr(kAmount, 8), r.substr(kOk, 1)});
    }
    builder.write(path("S.DBF"));
    WORKAREA* wa = openTable("S.DBF");
    ASSERT_NE(wa, nullptr);
    OrderCalls orders(m());
    for (const SharedTag& tag : sharedTags()) ASSERT_EQ(orders.create(wa, tag.request), 1) << tag.request.tag;
    ASSERT_TRUE(closeTable(wa));

    HelperProcess* reader =
        startHelper("orderWalker", {path("S.DBF"), path("stop"), path("reader.log"), path("reader-ready")});
    ASSERT_NE(reader, nullptr);
    std::vector<HelperProcess*> running;
    for (std::size_t w = 0; w < writers.size(); ++w) {
      running.push_back(startHelper("sharedWriter", {path("S.DBF"), writers[w], std::to_string((w + 1) * 7919),
                                                     path(writers[w] + ".log"), path("reader-ready")}));
      ASSERT_NE(running.back(), nullptr);
    }
    for (std::size_t w = 0; w < writers.size(); ++w) {
      EXPECT_EQ(waitHelper(running[w]), 0) << writers[w] << ": " << lastLines(fileText(path(writers[w] + ".log")));
    }
    std::ofstream(path("stop")) << "1";
    EXPECT_EQ(waitHelper(reader), 0) << "reader: " << fileText(path("reader.log"));
    EXPECT_GE(logged(fileText(path("reader.log")), "rounds"), 1) << "the reader walked while the writers wrote";

    // Whatever a helper met, the table it left is checked: that says what
    // a fault did to the records and orders.
    wa = openTable("S.DBF");
    ASSERT_NE(wa, nullptr);
    const std::int32_t total = recCount(wa);
    long appended = kStartRecords;
    for (const std::string& writer : writers) {
      const long count = logged(fileText(path(writer + ".log")), "appended");
      appended = count < 0 || appended < 0 ? -1 : appended + count;
    }
    if (appended >= 0) {
      EXPECT_EQ(total, appended) << "the records the writers appended";
    }
    std::vector<RecordImage> records;
    std::set<std::string> identities;
    for (std::int32_t r = 1; r <= total; ++r) {
      ASSERT_EQ(m().dbfGo(wa, static_cast<std::uint32_t>(r)), 1);
      records.push_back(recordBytes(wa));
      identities.insert(records.back().substr(kWho, 8));
    }
    EXPECT_EQ(identities.size(), static_cast<std::size_t>(total)) << "every record once, none blank";
    WriteHistory history;
    if (std::find(writers.begin(), writers.end(), kFailingWriter) != writers.end()) {
      history = historyOf(fileText(path(kFailingWriter + ".log")), records[0].size());
      EXPECT_GT(history.failed.size(), 0u) << "some of the failing writer's writes failed";
    }
    expectOrdersHoldTheRecords(wa, records, history);
    expectCheckFindsNothingBut(wa, history.failed);
  }

  // Every tag against the records: each record's key exactly once when its
  // FOR holds and never otherwise, except that a record whose write was
  // reported failed may lack its key and may keep keys of values it had
  // before (a failure can leave the old key, which a later write of the
  // record then does not find to take out), never a key twice.
  // The driver's walk meets the keys in the tree's order.
  void expectOrdersHoldTheRecords(WORKAREA* wa, const std::vector<RecordImage>& records, const WriteHistory& history) {
    const std::vector<ModelTag> tags = modelTags();
    for (std::size_t t = 0; t < tags.size(); ++t) {
      const ModelTag& tag = tags[t];
      SCOPED_TRACE(tag.name);
      std::vector<StoredKey> stored;
      ASSERT_TRUE(storedKeys(wa, static_cast<std::uint16_t>(t + 1), stored));
      std::map<std::uint32_t, std::vector<std::string>> held;
      std::vector<std::int32_t> treeOrder;
      for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_TRUE(stored[i].record >= 1 && stored[i].record <= records.size()) << "key of record " << stored[i].record;
        if (i > 0) {
          EXPECT_LT(std::make_pair(stored[i - 1].key, stored[i - 1].record), std::make_pair(stored[i].key, stored[i].record))
              << "keys " << i << " and " << i + 1 << " of the tree";
        }
        held[stored[i].record].push_back(stored[i].key);
        treeOrder.push_back(static_cast<std::int32_t>(stored[i].record));
      }
      for (std::uint32_t r = 1; r <= records.size(); ++r) {
        const RecordImage& image = records[r - 1];
        const std::vector<std::string>& keys = held[r];
        std::vector<std::string> want;
        if (!tag.condition || tag.condition(image)) want.push_back(tag.key(image));
        if (history.failed.count(static_cast<std::int32_t>(r)) == 0) {
          EXPECT_EQ(keys, want) << "record " << r << " " << image;
          continue;
        }
        std::set<std::string> allowed(want.begin(), want.end());
        for (const RecordImage& earlier : history.images.at(static_cast<std::int32_t>(r))) {
          if (!tag.condition || tag.condition(earlier)) allowed.insert(tag.key(earlier));
        }
        std::set<std::string> distinct(keys.begin(), keys.end());
        EXPECT_EQ(distinct.size(), keys.size()) << "record " << r << " (a failed write) has a key twice";
        for (const std::string& key : keys) {
          EXPECT_EQ(allowed.count(key), 1u) << "record " << r << " (a failed write) holds a key of no value it had: "
                                            << ::testing::PrintToString(key) << " " << image;
        }
      }
      OrderWalk walk = walkOrder(m(), wa, static_cast<std::uint16_t>(t + 1), records.size() * 2 + 1);
      EXPECT_TRUE(walk.whole) << walk.stopped << " " << ::testing::PrintToString(takeErrorCodes());
      EXPECT_EQ(walk.records, treeOrder) << "the walk meets the tree's keys";
    }
  }

  // CHECK's problems and warnings: none, except missing or extra keys of
  // records in `excused`.
  void expectCheckFindsNothingBut(WORKAREA* wa, const std::set<std::int32_t>& excused) {
    std::vector<CheckFinding> findings;
    ASSERT_EQ(engine().driver().entryPoints().checkArea(wa, 0, &collectCheckLine, &findings), 1)
        << ::testing::PrintToString(takeErrorCodes());
    for (const CheckFinding& finding : findings) {
      const bool excusable = finding.problemKind == 4 && excused.count(finding.record) != 0;
      EXPECT_TRUE(excusable) << "CHECK: " << finding.line;
    }
  }

  // The end of a helper's log, where it says why it stopped.
  static std::string lastLines(const std::string& text) { return text.substr(text.size() > 600 ? text.size() - 600 : 0); }
};

TEST_F(SharedWritersTest, FourWritersAndAWalkingReaderKeepEveryOrderCurrent) { runAndCheck({"P1", "P2", "P3", "P4"}); }

TEST_F(SharedWritersTest, AWriterWhoseIndexWritesFailHarmsNoOtherWritersKeys) {
  runAndCheck({"P1", "P2", "P3", kFailingWriter});
}

}  // namespace
}  // namespace qf::test
