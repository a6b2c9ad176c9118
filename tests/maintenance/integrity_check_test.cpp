// The integrity check on the reference files and on copies of them with one
// fault planted each: every fault found and named where it lies, REPAIR
// mending what it can and saying what it cannot, and garbage never
// crashing or hanging the check.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "index/index_format.h"
#include "maintenance/integrity_check.h"
#include "maintenance/planted_faults.h"
#include "support/driver_fixture.h"
#include "support/table_builder.h"
#include "support/reference_files.h"
#include "table/dbf_header.h"

namespace qf::test {
namespace {

using maintenance::CheckReport;
using maintenance::Problem;
using maintenance::ProblemKind;
using maintenance::Severity;


// Puts the whole report into one text, so that a failed expectation shows what the check really
// found.
std::string lines(const CheckReport& report) {
  std::string text;
  for (const Problem& problem : report.problems) text += maintenance::describe(problem) + "\n";
  for (const std::string& line : report.repaired) text += "repaired: " + line + "\n";
  for (const std::string& line : report.unrepaired) text += "not repaired: " + line + "\n";
  return text;
}

// Cases plant their fault in the copied files before the table is opened, so the driver meets it
// as it would meet a file damaged on disk.
class IntegrityCheckTest : public DriverTest {
 protected:
  // The base class is set up before the skip, because TearDown runs for a skipped test too.
  void SetUp() override {
    DriverTest::SetUp();
    // Every case starts from the reference files; a checkout without them skips.
    if (!std::filesystem::exists(referenceFiles() / "tiny.cdx") || !std::filesystem::exists(referenceFiles() / "staff.cdx")) {
      GTEST_SKIP() << "no reference files";
    }
  }
  // Copies the reference table `name` with its memo and index files, as
  // files of the test's own (the originals are read-only).
  void copyFixture(const std::string& name) {
    // Tables without a memo or index file are copied with what they have.
    for (const char* extension : {".dbf", ".fpt", ".cdx"}) {
      std::filesystem::path from = referenceFiles() / (name + extension);
      if (std::filesystem::exists(from)) writeFileBytes(path(name + extension), readFileBytes(from.string()));
    }
  }
  // The expectation is that the check ran to its end, not that the files are whole: damage is
  // found in the returned report.
  CheckReport check(WORKAREA* wa, bool repair = false) {
    CheckReport report;
    EXPECT_TRUE(maintenance::checkArea(wa, repair, report)) << lines(report);
    return report;
  }
  // The problem of `kind` whose text contains `text`, or null.
  static const Problem* find(const CheckReport& report, ProblemKind kind, const std::string& text) {
    // The result points into the report, which must outlive it. The first match wins.
    for (const Problem& problem : report.problems) {
      if (problem.kind == kind && problem.text.find(text) != std::string::npos) return &problem;
    }
    return nullptr;
  }
};

TEST_F(IntegrityCheckTest, ReferenceFilesCheckClean) {
  // staff's index has a page on the free list, written by the other
  // implementation after changes with the tags open; vfields keeps parts
  // of its variable fields in the memo file.
  for (const char* name : {"staff", "tiny", "vfields"}) {
    SCOPED_TRACE(name);
    copyFixture(name);
    WORKAREA* wa = openTable(path(std::string(name) + ".dbf"));
    ASSERT_NE(wa, nullptr);
    CheckReport report = check(wa);
    EXPECT_EQ(report.damageCount(), 0u) << lines(report);
    EXPECT_TRUE(errorCodes().empty());
    // The area is back where it was.
    EXPECT_TRUE(eof(wa) || recno(wa) == 1);
    closeTable(wa);
  }
}

// One fault in a leaf and the problem it must lead to. The record is 0 where the problem concerns
// the page as a whole, as with a sibling link.
struct OrderFault {
  const char* name;
  std::function<void(PlantedLeaf&)> plant;
  ProblemKind kind;
  std::int32_t record;
  const char* text;
  bool onLeaf;  // the problem names the leaf's page
};

// Tag K of tiny is one root leaf: blank(4) APPLE(11) BANANA(7) CHERRY(8)
// DATE(9) FIG(3) KIWI(6) MANGO(12) PEAR(1) PEAR(5) ZUCCHINI(10) apple(2).
TEST_F(IntegrityCheckTest, PlantedOrderFaultsAreNamedAndRepaired) {
  // Positions count from 0 in the key list above. Swapping entries 2 and 3 puts CHERRY(8) before
  // BANANA(7), so the order breaks at record 7. Swapping only their records gives BANANA(8) and
  // CHERRY(7): the keys still ascend, and record 8 is the first whose key does not match. Entry 6
  // is KIWI(6), hence no key for record 6. The added key repeats apple with record 13 after record
  // 2, so it is in order and wrong only in pointing past 12 records.
  const OrderFault faults[] = {
      {"swapped keys", [](PlantedLeaf& leaf) { std::swap(leaf.keys[2], leaf.keys[3]); }, ProblemKind::indexPages, 7,
       "key of record 7 out of order", true},
      {"broken sibling link", [](PlantedLeaf& leaf) { leaf.right = 512; }, ProblemKind::indexPages, 0,
       "right sibling 512", true},
      {"missing key", [](PlantedLeaf& leaf) { leaf.keys.erase(leaf.keys.begin() + 6); }, ProblemKind::orderKeys, 6,
       "no key for record 6", false},
      {"key beyond the table",
       [](PlantedLeaf& leaf) { leaf.keys.push_back({leaf.keys.back().key, 13}); }, ProblemKind::orderKeys, 13,
       "key of record 13, past the table's 12 records", true},
      {"key not of its record", [](PlantedLeaf& leaf) { std::swap(leaf.keys[2].record, leaf.keys[3].record); },
       ProblemKind::orderKeys, 8, "key of record 8 does not match the record", true},
  };
  for (const OrderFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // The round before rebuilt its files, so each fault starts from an empty directory and fresh
    // copies.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    copyFixture("tiny");
    std::uint32_t leafPage = 0;
    // The leaf's position is taken down while planting, to be compared later with the page the
    // problem names.
    editFirstLeaf(path("tiny.cdx"), "K", ' ', [&](PlantedLeaf& leaf) {
      leafPage = leaf.position;
      fault.plant(leaf);
    });
    WORKAREA* wa = openTable(path("tiny.dbf"));
    ASSERT_NE(wa, nullptr);
    CheckReport report = check(wa);
    const Problem* found = find(report, fault.kind, fault.text);
    ASSERT_NE(found, nullptr) << lines(report);
    // Problems name the file in capitals, though the copy is called tiny.cdx.
    EXPECT_EQ(found->file, "TINY.CDX");
    EXPECT_EQ(found->tag, "K");
    EXPECT_EQ(found->record, fault.record);
    // A missing key has no entry to point at, so its problem carries page 0.
    EXPECT_EQ(found->page, fault.onLeaf ? leafPage : 0u);
    // Only tag K is damaged.
    for (const Problem& problem : report.problems) EXPECT_EQ(problem.tag, "K") << maintenance::describe(problem);

    // The report of a repairing check describes the state after the repair: no damage is left, and
    // what was done stands in the repaired lines.
    CheckReport repaired = check(wa, true);
    EXPECT_EQ(repaired.damageCount(), 0u) << lines(repaired);
    EXPECT_EQ(repaired.repaired, std::vector<std::string>{"orders rebuilt from the table"});
    EXPECT_TRUE(repaired.unrepaired.empty()) << lines(repaired);
    closeTable(wa);
    // The rebuilt files stay sound once the table is opened again.
    wa = openTable(path("tiny.dbf"));
    ASSERT_NE(wa, nullptr);
    EXPECT_EQ(check(wa).damageCount(), 0u);
    closeTable(wa);
    EXPECT_TRUE(errorCodes().empty());
  }
}

TEST_F(IntegrityCheckTest, MemoReferencesSharedOrPastTheFileAreNamedAndLeft) {
  struct MemoFault {
    const char* name;
    std::int32_t record;  // the record whose BIO is changed
    bool share;           // to record 12's block; else to a block past the file
    const char* text;
  };
  // Both cases change record 11's BIO: one gives it the block of record 12, the other a block
  // number far past the file.
  const MemoFault faults[] = {
      {"shared block", 11, true, "shares memo blocks with record 11 field BIO"},
      {"block past the file", 11, false, "lies past the end of the memo file"},
  };
  for (const MemoFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    copyFixture("staff");
    std::vector<std::uint8_t> dbf = readFileBytes(path("staff.dbf"));
    // A memo reference is kept as text here, ten characters with the block number at the right, so
    // the planted number is padded to that width.
    setFieldText(dbf, fault.record, "BIO", fault.share ? fieldText(dbf, 12, "BIO") : "   9999999");
    writeFileBytes(path("staff.dbf"), dbf);
    WORKAREA* wa = openTable(path("staff.dbf"));
    ASSERT_NE(wa, nullptr);
    CheckReport report = check(wa);
    const Problem* found = find(report, ProblemKind::memoReference, fault.text);
    ASSERT_NE(found, nullptr) << lines(report);
    EXPECT_EQ(found->file, "STAFF.FPT");
    // With a shared block, record 11 counts as the holder and the problem falls on record 12,
    // although 11 is the one that was changed.
    EXPECT_EQ(found->record, fault.share ? 12 : fault.record);
    EXPECT_EQ(report.damageCount(), 1u) << lines(report);

    // Repair leaves memo references alone: it reports one unrepaired line, and the same problem is
    // found again.
    CheckReport afterRepair = check(wa, true);
    EXPECT_TRUE(afterRepair.repaired.empty()) << lines(afterRepair);
    ASSERT_EQ(afterRepair.unrepaired.size(), 1u) << lines(afterRepair);
    EXPECT_NE(afterRepair.unrepaired[0].find("memo"), std::string::npos);
    EXPECT_NE(find(afterRepair, ProblemKind::memoReference, fault.text), nullptr);
    closeTable(wa);
  }
}

TEST_F(IntegrityCheckTest, HeaderCountPastTheFileIsRepairedToTheWholeRecords) {
  copyFixture("tiny");
  std::vector<std::uint8_t> dbf = readFileBytes(path("tiny.dbf"));
  // The header now claims 20 records while the file still holds the bytes of 12.
  setStoredRecordCount(dbf, 20);
  writeFileBytes(path("tiny.dbf"), dbf);
  WORKAREA* wa = openTable(path("tiny.dbf"));
  ASSERT_NE(wa, nullptr);
  CheckReport report = check(wa);
  const Problem* found = find(report, ProblemKind::tableHeader, "header counts 20 records, the file holds 12");
  ASSERT_NE(found, nullptr) << lines(report);
  EXPECT_EQ(found->file, "TINY.DBF");
  EXPECT_EQ(report.damageCount(), 1u) << lines(report);

  CheckReport repaired = check(wa, true);
  EXPECT_EQ(repaired.damageCount(), 0u) << lines(repaired);
  ASSERT_EQ(repaired.repaired.size(), 1u);
  EXPECT_NE(repaired.repaired[0].find("12 whole records"), std::string::npos);
  // The open area must count 12 as well, not just the header on disk.
  EXPECT_EQ(recCount(wa), 12);
  closeTable(wa);
  std::vector<std::uint8_t> after = readFileBytes(path("tiny.dbf"));
  // Bytes 4 to 7 of the header hold the record count, lowest byte first, so 12 is stored as 12, 0,
  // 0, 0.
  EXPECT_EQ(after[4] | after[5] << 8 | after[6] << 16 | after[7] << 24, 12);
  EXPECT_EQ(after.size(), dbf.size()) << "no record was dropped or added";
}

TEST_F(IntegrityCheckTest, HeaderFaultsThatNoRepairGuessesAreNamedAndLeft) {
  struct HeaderFault {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> plant;
    Severity severity;
    const char* text;
  };
  const HeaderFault faults[] = {
      {"no end-of-file byte", [](std::vector<std::uint8_t>& dbf) { dbf.pop_back(); }, Severity::warning,
       "no end-of-file byte 0x1A after the last record"},
      {"bytes after the last record",
       [](std::vector<std::uint8_t>& dbf) { dbf.insert(dbf.end(), {'x', 'y', 'z'}); }, Severity::damage,
       "4 bytes after the last whole record"},
      {"a date of the wrong width",
       [](std::vector<std::uint8_t>& dbf) {
         // Field N (the second descriptor) becomes a date of its 5 bytes.
         std::uint8_t* descriptor = dbf.data() + table::kHeaderSize + table::kDescriptorSize;
         table::FieldDescriptor field = table::FieldDescriptor::decode(descriptor);
         field.type = 'D';
         field.decimals = 0;
         field.encode(descriptor);
       },
       Severity::damage, "field N is a date of width 5"},
  };
  for (const HeaderFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    copyFixture("tiny");
    std::filesystem::remove(path("tiny.cdx"));
    std::vector<std::uint8_t> dbf = readFileBytes(path("tiny.dbf"));
    dbf[28] = 0;  // the copy without its index says so
    fault.plant(dbf);
    writeFileBytes(path("tiny.dbf"), dbf);
    WORKAREA* wa = openTable(path("tiny.dbf"));
    ASSERT_NE(wa, nullptr);
    CheckReport report = check(wa, true);
    ASSERT_EQ(report.problems.size(), 1u) << lines(report);
    EXPECT_EQ(report.problems[0].severity, fault.severity);
    EXPECT_EQ(report.problems[0].text, fault.text);
    EXPECT_TRUE(report.repaired.empty()) << lines(report);
    EXPECT_EQ(report.unrepaired.size(), fault.severity == Severity::damage ? 1u : 0u) << lines(report);
    closeTable(wa);
    EXPECT_EQ(readFileBytes(path("tiny.dbf")), dbf) << "the file stays as it was";
  }
}

TEST_F(IntegrityCheckTest, RepairOfAReadOnlyTableSaysWhyNothingWasRepaired) {
  copyFixture("tiny");
  // The last key is apple(2), so the check must miss the key of record 2.
  editFirstLeaf(path("tiny.cdx"), "K", ' ', [](PlantedLeaf& leaf) { leaf.keys.pop_back(); });
  WORKAREA* wa = openTable(path("tiny.dbf"), nullptr, false, true);
  ASSERT_NE(wa, nullptr);
  CheckReport report = check(wa, true);
  EXPECT_TRUE(report.repaired.empty());
  // The refusal is one line, and the problem itself must still be listed beside it.
  ASSERT_EQ(report.unrepaired.size(), 1u) << lines(report);
  EXPECT_NE(report.unrepaired[0].find("exclusively"), std::string::npos);
  EXPECT_NE(find(report, ProblemKind::orderKeys, "no key for record 2"), nullptr) << lines(report);
  EXPECT_TRUE(errorCodes().empty());
}

TEST_F(IntegrityCheckTest, PageLoopsAndGarbageEndInProblemsNotInACrash) {
  // A child pointer back to the root of a tree of several levels.
  copyFixture("staff");
  {
    std::vector<std::uint8_t> bytes = readFileBytes(path("staff.cdx"));
    bool planted = false;
    // The first interior page found: its first child becomes itself.
    for (std::size_t at = index::kOrderHeaderSize; at + index::kIndexPageSize <= bytes.size() && !planted;
         at += index::kIndexPageSize) {
      index::PageHeader header = index::PageHeader::decode(bytes.data() + at);
      // The attributes must equal the root flag alone, which passes over a root that is also a
      // leaf and so has no children.
      if (header.attributes != index::kPageRoot || header.keyCount == 0) continue;
      index::InteriorEntry entry;
      // NAME keys are 24 bytes long.
      if (!index::decodeInteriorEntry(bytes.data() + at, 24, 0, entry)) continue;
      // The key is copied out first, so that encoding does not read from the page it is writing.
      std::string key(reinterpret_cast<const char*>(entry.key), 24);
      // Key and record number stay the same; only the child changes, to the offset of the page
      // itself. Following it reaches the page a second time.
      index::encodeInteriorEntry(bytes.data() + at, 24, 0, reinterpret_cast<const std::uint8_t*>(key.data()),
                                 entry.record, static_cast<std::uint32_t>(at));
      planted = true;
    }
    // Without a planted loop the rest would prove nothing, so a fixture lacking a tree of several
    // levels fails here.
    ASSERT_TRUE(planted);
    writeFileBytes(path("staff.cdx"), bytes);
    WORKAREA* wa = openTable(path("staff.dbf"));
    ASSERT_NE(wa, nullptr);
    CheckReport report = check(wa);
    EXPECT_NE(find(report, ProblemKind::indexPages, "reached twice"), nullptr) << lines(report);
    closeTable(wa);
  }
  // Random bytes over tag K's leaf of tiny, for a few seeds.
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    copyFixture("tiny");
    std::uint32_t leafPage = 0;
    // Nothing is changed in the leaf; the call serves to learn where it lies.
    editFirstLeaf(path("tiny.cdx"), "K", ' ', [&](PlantedLeaf& leaf) { leafPage = leaf.position; });
    std::vector<std::uint8_t> bytes = readFileBytes(path("tiny.cdx"));
    // The generator gives the same bytes for the same seed on every run, so a failing seed can be
    // repeated.
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < index::kIndexPageSize; ++i) bytes[leafPage + i] = static_cast<std::uint8_t>(random());
    writeFileBytes(path("tiny.cdx"), bytes);
    WORKAREA* wa = openTable(path("tiny.dbf"));
    // Refusing to open such a file is an accepted outcome. The codes it raised are taken so that
    // they do not reach the next seed.
    if (wa == nullptr) {
      takeErrorCodes();
      continue;
    }
    CheckReport report;
    // Called directly, as the check helper would demand a result of true. With garbage the result
    // is left open, and only reported damage is required.
    maintenance::checkArea(wa, false, report);
    EXPECT_GT(report.damageCount(), 0u);
    closeTable(wa);
    takeErrorCodes();
  }
}

}  // namespace
}  // namespace qf::test
