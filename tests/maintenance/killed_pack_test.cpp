// A pack killed at a chosen moment, by a real kill of a second process:
// paused half way through its Nth write (of the table, the index or the
// memo files), the helper is killed from outside. Whatever the files are left
// like, CHECK names a stopped pack when one is left, no kept record and no
// memo value is lost, and the next PACK finishes the job: the records and
// values are then exactly those a pack without a stop gives.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "build/external_sort.h"
#include "file/io_methods.h"
#include "maintenance/integrity_check.h"
#include "maintenance/pack_table.h"
#include "platform/platform.h"
#include "support/driver_fixture.h"
#include "support/driver_under_test.h"
#include "support/helper_process.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

// The helper's file backend: the system's, but the Nth write puts down the
// first half of its bytes (a kill in the middle of a long write), tells the
// parent (a marker file) and waits to be killed.
int gPauseAt = 0;
int gWrites = 0;
std::string gMarker;

std::int64_t pausingWrite(platform::FileHandle file, std::int64_t offset, const void* buffer, std::size_t count) {
  if (++gWrites == gPauseAt) {
    file::systemIo().writeAt(file, offset, buffer, count / 2);
    std::ofstream(gMarker) << "paused\n";
    for (;;) platform::sleepMilliseconds(1000);
  }
  return file::systemIo().writeAt(file, offset, buffer, count);
}

const file::IoMethods& pausingIo() {
  static const file::IoMethods io = [] {
    file::IoMethods methods = file::systemIo();
    methods.writeAt = pausingWrite;
    return methods;
  }();
  return io;
}

// Arguments: table, the write to pause at (0: none), the marker file, and
// "pack" or "encrypt". The marker says "done N" with the writes seen when the
// operation ran to its end.
QF_TEST_HELPER(packUntilPaused) {
  gPauseAt = std::stoi(arguments.at(1));
  gMarker = arguments.at(2);
  file::setIoForNewFiles(&pausingIo());
  // The classic sort memory: more, smaller chunks to stop between.
  build::setSortArenaSize(build::kClassicSortArena);
  std::string error;
  std::unique_ptr<host::Engine> engine = startDriverUnderTest(&error);
  if (!engine) return 10;
  WORKAREA* wa = engine->mainTask().newWorkArea(1);
  engine->mainTask().select(1);
  DBOPENINFO info{1, arguments.at(0).c_str(), nullptr, 0, 0};
  if (!engine->methods().dbfOpen(wa, &info)) return 11;
  engine->methods().dbfSetPassword(wa, kPackPassword);
  const bool encrypt = arguments.at(3) == "encrypt";
  const int done = encrypt ? engine->methods().dbfEncryptDbf(wa) : engine->methods().dbfPack(wa);
  engine->methods().dbfClose(wa);
  std::ofstream(gMarker) << "done " << gWrites << "\n";
  return done == 1 ? 0 : 12;
}

class KilledPackTest : public DriverTest {
 protected:
  // The table with its three tags, in `folder`.
  void makeTable(const std::string& folder) {
    fs::create_directories(folder);
    writePackTable(folder + "/P", {.records = 6000, .firstDeleted = true});
    WORKAREA* wa = openTable(folder + "/P.DBF");
    ASSERT_NE(wa, nullptr);
    m().dbfSetPassword(wa, kPackPassword);
    OrderCalls orders(m());
    ASSERT_EQ(orders.create(wa, {.key = "ID", .tag = "ID"}), 1);
    ASSERT_EQ(orders.create(wa, {.key = "NAME", .tag = "NAME"}), 1);
    ASSERT_EQ(orders.create(wa, {.key = "UPPER(NAME)+STR(ID,7)", .tag = "UPNAME"}), 1);
    ASSERT_TRUE(closeTable(wa));
  }
  // Runs the helper until it pauses (killed then) or ends; the marker's text.
  std::string runHelper(const std::string& table, int pauseAt, const char* operation = "pack") {
    const std::string marker = path("marker.txt");
    fs::remove(marker);
    HelperProcess* helper = startHelper("packUntilPaused", {table, std::to_string(pauseAt), marker, operation});
    if (helper == nullptr) return "not started";
    std::string text;
    for (int i = 0; i < 1200; ++i) {
      std::ifstream in(marker);
      if (std::getline(in, text) && !text.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (text == "paused") killHelper(helper);
    waitHelper(helper);
    return text;
  }
  void copyFolder(const std::string& from, const std::string& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) fs::copy_file(entry.path(), to + "/" + entry.path().filename().string());
  }
};

TEST_F(KilledPackTest, NothingKeptIsLostAndTheNextPackFinishes) {
  const std::string pristine = path("pristine");
  makeTable(pristine);
  const std::vector<StoredRecord> kept = keptRecords(readStoredRecords(pristine + "/P"));

  // A pack that runs through counts the writes to stop at.
  copyFolder(pristine, path("whole"));
  const std::string whole = runHelper(path("whole") + "/P.DBF", 0);
  ASSERT_EQ(whole.rfind("done ", 0), 0u) << whole;
  const int writes = std::stoi(whole.substr(5));
  ASSERT_GT(writes, 20);
  ASSERT_EQ(readStoredRecords(path("whole") + "/P"), kept);

  // Stops at the first writes (the slide), then spread out to the last ones
  // (memo compaction and the switch of the references).
  std::set<int> stops;
  for (double at = 1; at < writes; at *= 1.6) stops.insert(static_cast<int>(at));
  for (int back = 1; back <= 4; ++back) stops.insert(writes - back);
  bool stoppedInSlide = false;
  bool stoppedInMemo = false;
  for (int stop : stops) {
    SCOPED_TRACE("killed before write " + std::to_string(stop) + " of " + std::to_string(writes));
    const std::string folder = path("run");
    copyFolder(pristine, folder);
    ASSERT_EQ(runHelper(folder + "/P.DBF", stop), "paused");
    const bool note = fs::exists(folder + "/P.PK$");
    stoppedInMemo = stoppedInMemo || fs::exists(folder + "/P.$$$");
    stoppedInSlide = stoppedInSlide || (note && !fs::exists(folder + "/P.$$$"));

    WORKAREA* wa = openTable(folder + "/P.DBF");
    ASSERT_NE(wa, nullptr);
    m().dbfSetPassword(wa, kPackPassword);
    maintenance::CheckReport report;
    ASSERT_TRUE(maintenance::checkArea(wa, false, report));
    const bool named = std::any_of(report.problems.begin(), report.problems.end(), [](const maintenance::Problem& p) {
      return p.kind == maintenance::ProblemKind::stoppedPack;
    });
    EXPECT_EQ(named, note);
    takeErrorCodes();
    ASSERT_EQ(m().dbfPack(wa), 1) << ::testing::PrintToString(takeErrorCodes());
    ASSERT_TRUE(maintenance::checkArea(wa, false, report));
    EXPECT_EQ(report.problems.size(), 0u) << maintenance::describe(report.problems.front());
    ASSERT_TRUE(closeTable(wa));
    EXPECT_EQ(readStoredRecords(folder + "/P"), kept);
    EXPECT_FALSE(fs::exists(folder + "/P.PK$"));
    EXPECT_FALSE(fs::exists(folder + "/P.$$$"));
  }
  EXPECT_TRUE(stoppedInSlide);
  EXPECT_TRUE(stoppedInMemo);
}

// The same for an encryption: stopped anywhere, the next ENCRYPT under the
// same password gives the table a whole run gives, byte for byte.
TEST_F(KilledPackTest, AStoppedEncryptionIsFinishedByTheNextOne) {
  const std::string pristine = path("plain");
  fs::create_directories(pristine);
  writePackTable(pristine + "/P", {.records = 3000, .ciphered = false});
  copyFolder(pristine, path("whole"));
  const std::string whole = runHelper(path("whole") + "/P.DBF", 0, "encrypt");
  ASSERT_EQ(whole.rfind("done ", 0), 0u) << whole;
  const int writes = std::stoi(whole.substr(5));
  const std::vector<std::uint8_t> wholeMemo = readFileBytes(path("whole") + "/P.FPT");
  const std::vector<StoredRecord> wholeRecords = readStoredRecords(path("whole") + "/P");
  ASSERT_EQ(wholeRecords.size(), 3000u);

  std::set<int> stops;
  for (double at = 1; at < writes; at *= 1.7) stops.insert(static_cast<int>(at));
  for (int back = 1; back <= 3; ++back) stops.insert(writes - back);
  bool named = false;
  for (int stop : stops) {
    SCOPED_TRACE("killed in write " + std::to_string(stop) + " of " + std::to_string(writes));
    const std::string folder = path("run");
    copyFolder(pristine, folder);
    ASSERT_EQ(runHelper(folder + "/P.DBF", stop, "encrypt"), "paused");
    WORKAREA* wa = openTable(folder + "/P.DBF");
    ASSERT_NE(wa, nullptr);
    ASSERT_EQ(m().dbfSetPassword(wa, kPackPassword), 1);
    maintenance::CheckReport report;
    ASSERT_TRUE(maintenance::checkArea(wa, false, report));
    for (const maintenance::Problem& problem : report.problems) {
      if (problem.kind == maintenance::ProblemKind::stoppedPack) named = true;
    }
    takeErrorCodes();
    ASSERT_EQ(m().dbfEncryptDbf(wa), 1) << ::testing::PrintToString(takeErrorCodes());
    ASSERT_TRUE(closeTable(wa));
    EXPECT_FALSE(fs::exists(folder + "/P.PK$"));
    EXPECT_TRUE(readStoredRecords(folder + "/P") == wholeRecords);
    EXPECT_TRUE(readFileBytes(folder + "/P.FPT") == wholeMemo);
  }
  EXPECT_TRUE(named) << "no stop left a note";
}

}  // namespace
}  // namespace qf::test
