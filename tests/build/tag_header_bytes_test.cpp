// The tag headers the driver writes hold what another implementation's
// headers hold: each tag of the reference compound index made again here,
// with the same key, FOR text and flags over a table of the same fields,
// gives the same header bytes, and so does the tag directory's header. Only
// what depends on where pages lie (root, free word, change counter) and the
// words at 16 to 23, which this driver does not write, may differ.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "index/index_format.h"
#include "index/order_records.h"
#include "index/stored_keys.h"
#include "support/driver_fixture.h"
#include "support/order_calls.h"
#include "support/reference_files.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// The header byte ranges compared: the key length, options and the byte
// after them; then everything from the descending flag to the end of the
// expression area (the FOR text's offset and length, the key text's length
// at 510, the texts themselves).
struct Range {
  std::size_t begin;
  std::size_t end;
};
constexpr Range kCompared[] = {{12, 16}, {24, 1024}};

std::vector<std::uint8_t> headerAt(const std::vector<std::uint8_t>& file, std::uint32_t position) {
  if (position + index::kOrderHeaderSize > file.size()) return {};
  return {file.begin() + position, file.begin() + position + index::kOrderHeaderSize};
}

// The first offset inside the compared ranges at which the headers differ, -1 when none.
long firstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != index::kOrderHeaderSize || b.size() != index::kOrderHeaderSize) return 0;
  for (const Range& range : kCompared) {
    for (std::size_t i = range.begin; i < range.end; ++i) {
      if (a[i] != b[i]) return static_cast<long>(i);
    }
  }
  return -1;
}

struct ReferenceTag {
  std::string name;
  OrderRequest request;
  std::uint32_t header = 0;
};

class TagHeaderBytes : public DriverTest {
 protected:
  OrderCalls orders{m()};
};

TEST_F(TagHeaderBytes, EveryTagOfTheReferenceIndexMadeAgainHasItsHeaderBytes) {
  namespace fs = std::filesystem;
  const fs::path fixtures = referenceFiles();
  for (const char* extension : {"dbf", "fpt", "cdx"}) {
    std::string upper = extension;
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    fs::copy_file(fixtures / (std::string("staff.") + extension), path("REF." + upper));
  }
  const std::vector<std::uint8_t> reference = readFileBytes(path("REF.CDX"));

  // The reference tags as the driver reads them.
  std::vector<ReferenceTag> tags;
  WORKAREA* ref = openTable("REF.DBF");
  ASSERT_NE(ref, nullptr) << ::testing::PrintToString(errorCodes());
  ASSERT_GE(+ref->orderCount, 8);
  for (std::uint16_t n = 1; n <= ref->orderCount; ++n) {
    const OrderTag& order = *ref->orders[n];
    ReferenceTag tag;
    tag.name = order.name;
    tag.request = {.key = order.keyText, .tag = order.name, .forText = order.forText, .unique = order.unique != 0,
                   .descending = order.descending != 0};
    tag.header = order.headerPosition;
    tags.push_back(tag);
  }
  ASSERT_TRUE(closeTable(ref));

  // A table of the same fields, and the same tags made on it.
  DbfBuilder builder;
  builder.field("ID", 'N', 6).field("NAME", 'C', 24).field("DEPT", 'C', 10).field("PAY", 'N', 9, 2);
  builder.field("BORN", 'D', 8).field("FULLTIME", 'L', 1);
  builder.record({"1", "Uma Okafor", "IT", "4000.01", "19500101", "T"});
  builder.write(path("T.DBF"));
  WORKAREA* wa = openTable("T.DBF");
  ASSERT_NE(wa, nullptr);
  for (const ReferenceTag& tag : tags) {
    ASSERT_EQ(orders.create(wa, tag.request), 1) << tag.name << ::testing::PrintToString(errorCodes());
  }
  std::vector<std::uint32_t> made(tags.size());
  for (std::uint16_t n = 1; n <= wa->orderCount; ++n) {
    for (std::size_t i = 0; i < tags.size(); ++i) {
      if (tags[i].name == wa->orders[n]->name) made[i] = wa->orders[n]->headerPosition;
    }
  }
  const std::vector<std::uint8_t> written = indexFileBytes(wa, path("T.CDX"));
  for (std::size_t i = 0; i < tags.size(); ++i) {
    SCOPED_TRACE(tags[i].name);
    ASSERT_NE(made[i], 0u);
    const std::vector<std::uint8_t> theirs = headerAt(reference, tags[i].header);
    const std::vector<std::uint8_t> ours = headerAt(written, made[i]);
    EXPECT_EQ(firstDifference(theirs, ours), -1);
    // What the other writer stores, said out loud: 0x01 after the options,
    // the key text's length with its terminator at 510.
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours[15], 0x01);
    EXPECT_EQ(index::readU16(ours.data() + 510), tags[i].request.key.size() + 1);
  }
  SCOPED_TRACE("tag directory");
  EXPECT_EQ(firstDifference(headerAt(reference, 0), headerAt(written, 0)), -1);
  EXPECT_TRUE(task().errors().empty());
}

}  // namespace
}  // namespace qf::test
