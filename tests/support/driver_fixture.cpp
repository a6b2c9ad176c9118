/*
 * Keeps one engine for the whole process and wraps the driver's method table in calls a test can
 * make directly. SetUp clears the main task's errors and prepares an empty folder; newArea notes
 * in areas_ what TearDown has to free. Since the engine outlives the tests, areas or errors left
 * behind would reach the next one.
 */
#include "support/driver_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/platform.h"
#include "support/driver_under_test.h"

namespace qf::test {

host::Engine& engine() {
  static std::unique_ptr<host::Engine> instance = [] {
    std::string error;
    std::unique_ptr<host::Engine> started = startDriverUnderTest(&error);
    if (!started) {
      // ADD_FAILURE only records the message; the abort follows because there is no engine for the
      // returned reference.
      ADD_FAILURE() << error;
      std::abort();
    }
    return started;
  }();
  return *instance;
}

namespace {

// Removes a test folder even when a file in it was left read-only.
void removeTree(const std::filesystem::path& directory) {
  std::error_code error;
  if (!std::filesystem::exists(directory, error)) return;
  // A failed permissions call does not end the loop, because increment overwrites error before the
  // condition reads it.
  for (auto it = std::filesystem::recursive_directory_iterator(directory, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                 error);
  }
  std::filesystem::remove_all(directory, error);
}

}  // namespace

void DriverTest::SetUp() {
  task().makeCurrent();
  task().clearErrors();
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path base = std::filesystem::temp_directory_path() / "qorfox-tests";
  // The process number keeps two simultaneous runs of the same test out of each other's folder.
  std::filesystem::path directory =
      base / (std::string(info->test_suite_name()) + "." + info->name() + "." +
              std::to_string(platform::currentProcessId()));
  removeTree(directory);
  std::filesystem::create_directories(directory);
  // path() joins by plain concatenation, so the slash must be here.
  dir_ = directory.string() + "/";
}

void DriverTest::TearDown() {
  for (std::uint16_t number : areas_) task().freeWorkArea(number);
  areas_.clear();
  task().clearErrors();
  removeTree(dir_);
}

std::vector<std::uint16_t> DriverTest::errorCodes() const {
  std::vector<std::uint16_t> codes;
  for (const host::ErrorEntry& entry : engine().mainTask().errors()) codes.push_back(entry.code);
  return codes;
}

std::vector<std::uint16_t> DriverTest::takeErrorCodes() {
  std::vector<std::uint16_t> codes = errorCodes();
  task().clearErrors();
  return codes;
}

WORKAREA* DriverTest::newArea() {
  std::uint16_t number = task().freeAreaNumber();
  WORKAREA* wa = task().newWorkArea(number);
  if (wa != nullptr) areas_.push_back(number);
  task().select(number);
  return wa;
}

WORKAREA* DriverTest::openTable(const std::string& file, const char* alias, bool shared, bool readOnly) {
  WORKAREA* wa = newArea();
  // A bare name such as A.DBF goes into the test's folder; one with a slash is used as given.
  std::string name = file.find('/') == std::string::npos ? path(file) : file;
  char aliasBuffer[64] = {};
  // Copies at most 63 characters, so the zeroed last byte still ends the alias.
  if (alias != nullptr) std::strncpy(aliasBuffer, alias, sizeof aliasBuffer - 1);
  DBOPENINFO info{wa->areaNumber, name.c_str(), alias ? aliasBuffer : nullptr, shared, readOnly};
  if (!m().dbfOpen(wa, &info)) return nullptr;
  return wa;
}

bool DriverTest::closeTable(WORKAREA* wa) { return m().dbfClose(wa) == 1; }

bool DriverTest::seekText(WORKAREA* wa, const std::string& text, bool soft) {
  // A local copy gives the payload a non-const pointer that stays valid through the seek.
  std::string sought = text;
  VALUE value{};
  value.type = kValueText;
  value.length = static_cast<std::uint16_t>(sought.size());
  value.payload.pointer = sought.data();
  // The call can succeed without a match, so its result is checked here and the found flag is
  // asked for separately.
  EXPECT_EQ(m().dbfSeek(wa, soft ? 1 : 0, &value), 1) << text;
  std::int32_t found = 0;
  m().dbfFound(wa, &found);
  return found != 0;
}

std::int32_t DriverTest::recno(WORKAREA* wa) {
  VALUE value{};
  value.type = kValueInt32;
  m().dbfRecno(wa, &value);
  return value.payload.integer;
}

std::int32_t DriverTest::recCount(WORKAREA* wa) {
  // A count no table can have shows that the call wrote none.
  std::int32_t count = -99;
  m().dbfRecCount(wa, &count);
  return count;
}

bool DriverTest::eof(WORKAREA* wa) {
  std::int32_t flag = -1;
  m().dbfEof(wa, &flag);
  return flag != 0;
}

bool DriverTest::bof(WORKAREA* wa) {
  std::int32_t flag = -1;
  m().dbfBof(wa, &flag);
  return flag != 0;
}

std::int32_t DriverTest::lockCall(WORKAREA* wa, std::uint16_t method, std::int32_t record) {
  DBLOCKINFO lock{};
  lock.method = method;
  lock.record = record;
  m().dbfLock(wa, &lock);
  return lock.result;
}

std::string DriverTest::recordBytes(WORKAREA* wa) {
  if (wa->dbfArea == nullptr || wa->dbfArea->recordBuffer == nullptr) return "";
  // The explicit length keeps zero bytes inside the record.
  return std::string(reinterpret_cast<const char*>(wa->dbfArea->recordBuffer), wa->dbfArea->recordLength);
}

std::string DriverTest::readTextField(WORKAREA* wa, std::uint16_t field, std::size_t width) {
  char text[256] = {};
  VALUE value{};
  value.type = kValueText;
  value.payload.pointer = text;
  if (m().dbfGetValue(wa, field, &value) != 1) return "";
  // Ends at the first zero byte, at width or at 255, whichever comes first: a width of 300 reads
  // at most 255.
  return std::string(text, strnlen(text, std::min(width, sizeof text - 1)));
}

}  // namespace qf::test
