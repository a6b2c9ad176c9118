// Writes tables through the driver for an independent reader to check (see
// scripts/reader-checks.sh). Runs only when QORFOX_READER_OUT names a folder.
#include <cstdlib>
#include <fstream>

#include "support/driver_fixture.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

class IndependentReaders : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    const char* folder = std::getenv("QORFOX_READER_OUT");
    if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "QORFOX_READER_OUT is not set";
    out_ = std::string(folder) + "/";
  }
  std::string out_;
};

// Records appended and changed by the driver, some deleted: the reader must
// see each one with its fields and its deletion flag.
TEST_F(IndependentReaders, WriteRecordsTable) {
  DbfBuilder empty;
  empty.field("NAME", 'C', 12).field("QTY", 'N', 7, 2).field("WHEN", 'D', 8).field("OK", 'L', 1);
  empty.write(out_ + "RECORDS.DBF");
  WORKAREA* wa = openTable(out_ + "RECORDS.DBF", "REC");
  ASSERT_NE(wa, nullptr) << ::testing::PrintToString(errorCodes());
  std::ofstream expected(out_ + "RECORDS.json");
  expected << "{\"table\": \"RECORDS.DBF\", \"fields\": [\"NAME\", \"QTY\", \"WHEN\", \"OK\"], \"records\": [\n";
  for (int i = 1; i <= 250; ++i) {
    ASSERT_EQ(m().dbfAppend(wa, 0), 1);
    char record[64];
    bool deleted = i % 7 == 0;
    std::string name = "item " + std::to_string(i);
    std::snprintf(record, sizeof record, "%c%-12s%7.2f%04d%02d%02d%c", deleted ? '*' : ' ', name.c_str(), i * 1.25,
                  1990 + i % 30, 1 + i % 12, 1 + i % 28, i % 2 ? 'T' : 'F');
    ASSERT_EQ(m().dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(record)), 1);
    char qty[16];
    std::snprintf(qty, sizeof qty, "%.2f", i * 1.25);
    char when[16];
    std::snprintf(when, sizeof when, "%04d%02d%02d", 1990 + i % 30, 1 + i % 12, 1 + i % 28);
    expected << (i > 1 ? ",\n" : "") << "  {\"deleted\": " << (deleted ? "true" : "false")
             << ", \"NAME\": " << jsonText(name) << ", \"QTY\": " << qty << ", \"WHEN\": " << jsonText(when)
             << ", \"OK\": " << (i % 2 ? "true" : "false") << "}";
  }
  // A change to an existing record after the appends.
  ASSERT_EQ(m().dbfGo(wa, 3), 1);
  char changed[64];
  std::snprintf(changed, sizeof changed, " %-12s%7.2f%s%c", "changed", 3.75, "19940404", 'T');
  ASSERT_EQ(m().dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(changed)), 1);
  expected << "\n], \"changes\": {\"3\": {\"NAME\": \"changed\", \"QTY\": 3.75, \"WHEN\": \"19940404\", \"OK\": true}}}\n";
  EXPECT_TRUE(closeTable(wa));
}

}  // namespace
}  // namespace qf::test
