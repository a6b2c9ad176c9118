// Writes tables through the driver for an independent reader to check (see
// scripts/reader-checks.sh). Runs only when QORFOX_READER_OUT names a folder.
#include <cstdlib>
#include <fstream>

#include "support/driver_fixture.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// Escapes just quotes and backslashes, so the text must hold no control characters; the names and
// dates passed to it have none.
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
  // A skip raised here keeps the test body from running, so out_ is set whenever a body uses it.
  // An empty variable counts as unset; otherwise the path would be "/" and the tables would go to
  // the root directory.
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
    // The layout follows the field widths: a flag byte, then 12 + 7 + 8 + 1 bytes, 29 in all.
    // Record 7 is "*", "item 7" padded to 12, 8.75 padded to 7, "19970808" and "T". Days stop at
    // 28, so the date is valid in every month.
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

// Memo texts of the sizes around block edges, rewritten in place, grown and
// emptied: the reader must find each text in the memo file.
TEST_F(IndependentReaders, WriteMemoTable) {
  WORKAREA* wa = newArea();
  std::string name = out_ + "MEMOS.DBF";
  char alias[] = "MEMOS";
  DBOPENINFO info{wa->areaNumber, name.c_str(), alias, 0, 0};
  DBFIELDINFO fields[] = {{"TITLE", kValueText, 0, 20, 0}, {"BODY", kValueMemoText, 0, 10, 0}};
  ASSERT_EQ(m().dbfNew(wa, &info), 1);
  ASSERT_EQ(m().dbfSetFieldExtent(wa, 2), 1);
  // Success is 0 here, unlike the calls around it, which return 1.
  for (DBFIELDINFO& field : fields) ASSERT_EQ(m().dbfAddField(wa, &field), 0);
  ASSERT_EQ(m().dbfCreate(wa), 1) << ::testing::PrintToString(errorCodes());
  // The text is taken by value so that the pointer in value has its own buffer for the length of
  // the call. The length is 16 bits wide, so a body may have 65535 bytes at most.
  auto put = [&](std::uint16_t field, std::uint16_t type, std::string text) {
    VALUE value{};
    value.type = type;
    value.length = static_cast<std::uint16_t>(text.size());
    value.payload.pointer = text.data();
    return m().dbfPutValue(wa, field, &value);
  };
  std::vector<std::string> bodies;
  for (std::size_t length : {0u, 1u, 56u, 57u, 1024u, 1025u, 3000u, 65000u}) {
    std::string body;
    // The starting letter depends on the length (56 gives e, 57 gives f), and steps of 7 pass
    // through all 26 letters before repeating, which helps to show a text read from the wrong
    // place.
    for (std::size_t i = 0; i < length; ++i) body += static_cast<char>('a' + (i * 7 + length) % 26);
    bodies.push_back(body);
  }
  bodies.push_back("line one\r\nline two\r\n\r\n");
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    ASSERT_EQ(m().dbfAppend(wa, 0), 1);
    ASSERT_EQ(put(1, kValueText, "text " + std::to_string(i)), 1);
    ASSERT_EQ(put(2, kValueMemoText, bodies[i]), 1);
  }
  // Rewrites: shorter in place, longer into new blocks, and emptied.
  struct Change {
    std::uint32_t record;
    std::string body;
  };
  // Records count from 1 and bodies from 0: record 5 shrinks from 1024 bytes to 100, record 3
  // grows from 56 to 700, and record 8 goes from 65000 to nothing.
  const Change changes[] = {{5, std::string(100, 'S')}, {3, std::string(700, 'G')}, {8, ""}};
  for (const Change& change : changes) {
    ASSERT_EQ(m().dbfGo(wa, change.record), 1);
    ASSERT_EQ(put(2, kValueMemoText, change.body), 1);
    bodies[change.record - 1] = change.body;
  }
  EXPECT_TRUE(closeTable(wa));
  std::ofstream expected(out_ + "MEMOS.json");
  expected << "{\"table\": \"MEMOS.DBF\", \"fields\": [\"TITLE\", \"BODY\"], \"records\": [\n";
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    std::string body;
    for (char c : bodies[i]) {
      if (c == '\r') body += "\\r";
      else if (c == '\n') body += "\\n";
      else body += c;
    }
    // Empty memos are expected as null: record 1, and record 8 after its change.
    expected << (i ? ",\n" : "") << "  {\"deleted\": false, \"TITLE\": \"text " << i << "\", \"BODY\": "
             << (bodies[i].empty() ? std::string("null") : "\"" + body + "\"") << "}";
  }
  expected << "\n]}\n";
}

}  // namespace
}  // namespace qf::test
