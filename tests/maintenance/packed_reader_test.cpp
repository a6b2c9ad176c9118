// A packed table for the independent reader (scripts/reader-checks.sh): the
// records a pack kept, with their memo values of every kind in the
// compacted memo file, as python3-dbfread reads them. Runs only when
// QORFOX_READER_OUT names a folder.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/driver_fixture.h"
#include "support/memo_builder.h"
#include "support/order_calls.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// JSON text of bytes below 0x80.
std::string jsonText(const std::string& bytes) {
  std::string out = "\"";
  // Taken as unsigned, so bytes from 0x80 up do not turn negative and pass for control characters.
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

class IndependentReadersOfPack : public DriverTest {};

// The expected JSON comes from the values noted while building, not from the packed files, so a
// value the pack damaged shows up as a difference for the reader.
TEST_F(IndependentReadersOfPack, WritePackedTable) {
  const char* folder = std::getenv("QORFOX_READER_OUT");
  if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "QORFOX_READER_OUT is not set";
  const std::string base = std::string(folder) + "/PACKED";
  MemoBuilder memo(64);
  DbfBuilder table;
  table.field("ID", 'N', 7).field("NAME", 'C', 14).field("NOTE", 'M', 10).version(0xF5);
  std::vector<std::string> notes;
  std::vector<bool> deleted;
  for (int i = 1; i <= 400; ++i) {
    std::string value;
    std::uint32_t block = 0;
    switch (i % 4) {
      case 0:
        // Lengths vary with the record number, so some texts fit one 64-byte block and others need
        // several. The line break also exercises the escaping in jsonText.
        value = "text " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 150), 'x') + "\r\nend";
        block = memo.text(value);
        break;
      case 1: {
        const std::string data = "picture " + std::to_string(i);
        block = memo.picture(data);
        // For pictures and blobs the expected value is the marker, made from the data's length,
        // followed by the data; for texts it is the text alone.
        value = MemoBuilder::marker("@QORPIC@", static_cast<std::uint32_t>(data.size())) + data;
        break;
      }
      case 2: {
        const std::string data = "blob " + std::to_string(i);
        block = memo.blob(data);
        value = MemoBuilder::marker("@R_BLOB@", static_cast<std::uint32_t>(data.size())) + data;
        break;
      }
      // The value stays empty and the reference blank, which becomes null in the JSON.
      case 3:
        break;
    }
    const std::string blockText =
        block == 0 ? std::string(10, ' ') : std::string(10 - std::to_string(block).size(), ' ') + std::to_string(block);
    // Every third record is deleted, so 267 of the 400 remain after the pack.
    deleted.push_back(i % 3 == 0);
    table.record({std::to_string(i), "name " + std::to_string(i), blockText}, deleted.back());
    notes.push_back(value);
  }
  // Both files must be on disk before the driver opens the table below.
  table.write(base + ".DBF");
  memo.write(base + ".FPT");

  WORKAREA* wa = openTable(base + ".DBF");
  ASSERT_NE(wa, nullptr);
  OrderCalls orders(m());
  ASSERT_EQ(orders.create(wa, {.key = "ID", .tag = "ID"}), 1);
  ASSERT_EQ(orders.create(wa, {.key = "NAME", .tag = "NAME"}), 1);
  ASSERT_EQ(orders.create(wa, {.key = "UPPER(NAME)", .tag = "UPNAME"}), 1);
  ASSERT_EQ(m().dbfPack(wa), 1);
  // Closed before the expected file is written, so a failure up to here ends the test without
  // leaving new JSON.
  ASSERT_TRUE(closeTable(wa));

  std::ofstream expected(std::string(folder) + "/PACKED.json");
  expected << "{\"table\": \"PACKED.DBF\", \"fields\": [\"ID\", \"NAME\", \"NOTE\"], \"records\": [\n";
  bool first = true;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // Skipped records leave gaps in the IDs, since the number comes from the original position: 1
    // and 2 are followed by 4.
    if (deleted[i]) continue;
    // The separator goes in front of every record but the first one written, so no comma trails at
    // the end of the list.
    expected << (first ? "" : ",\n") << "  {\"deleted\": false, \"ID\": " << i + 1 << ", \"NAME\": "
             << jsonText("name " + std::to_string(i + 1))
             << ", \"NOTE\": " << (notes[i].empty() ? std::string("null") : jsonText(notes[i])) << "}";
    first = false;
  }
  expected << "\n]}\n";
}

}  // namespace
}  // namespace qf::test
