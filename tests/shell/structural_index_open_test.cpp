// The structural index through a table's life in the shell: one that cannot
// be written, is missing or is damaged never lets a write past its orders
// and never locks the user out of the table; SET INDEX TO leaves it open.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

// Opens FRUIT in the shell again and again while its index file is read-only, missing, damaged or
// cut off, and checks what is printed, what may be written and what comes back. A test builds the
// index with twoTags, spoils the file on disk between runs, then runs commands that open the table
// anew and so meet the file as it now is. While the index is unusable, expectWritesRefused wants
// the table's bytes unchanged; after a repair, or once the file is writable again, a changed key
// must pass CHECK. Output is searched with contains where paths or further messages stand around
// the expected words, and compared whole where nothing else may be printed.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class StructuralIndexOpenTest : public ShellTest {
 protected:
  // The areas are freed after each run, so every command string has to open the table itself.
  std::string use() { return "USE " + path("FRUIT") + " EXCLUSIVE"; }

  // FRUIT with two tags in its structural index.
  void twoTags() {
    bool ok = false;
    // The FOR condition leaves fig (-2.0) out, so the QTY tag holds two of the three records while
    // NAME holds all of them.
    run(use() + "; INDEX ON NAME TAG NAME; INDEX ON QTY TAG QTY FOR QTY > 0", &ok);
    ASSERT_TRUE(ok);
  }

  // Writes through the shell are refused, naming the index file, and the
  // table's bytes stay as they were.
  void expectWritesRefused(const std::string& prefix) {
    // Taken before the first attempt and compared after the last, so a change made by any of the
    // four commands shows.
    std::vector<std::uint8_t> before = readFileBytes(path("FRUIT.DBF"));
    // Each command would really change something: record 1 is live and can be deleted, record 2 is
    // the deleted one and can be recalled. Each gets a run of its own so that its result is judged
    // apart from the others.
    for (const char* write : {"GO 1; REPLACE NAME WITH 'zz'", "APPEND BLANK", "GO 1; DELETE", "GO 2; RECALL"}) {
      bool ok = true;
      std::string printed = run(prefix + "; " + write, &ok);
      EXPECT_FALSE(ok) << write;
      EXPECT_TRUE(contains(printed, "Error 2000: File opened for read only")) << write << "\n" << printed;
      EXPECT_TRUE(contains(printed, "FRUIT.CDX")) << write << "\n" << printed;
    }
    // Opening the table can print an index error by itself, so the text alone does not show that
    // the write was held back; the bytes do.
    EXPECT_EQ(readFileBytes(path("FRUIT.DBF")), before);
  }

  // Makes the file one the process cannot open for writing: read-only, and
  // for an account that permissions do not stop (root), immutable.
  bool makeUnwritable(const std::string& file) {
    namespace fs = std::filesystem;
    // This replaces the whole mode, leaving no write bit for anyone.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The mode bits do not bind root, so a real attempt to open the file decides.
    if (!writable(file)) return true;
    // Noted before the attribute is set, so that makeWritable takes it off again even when the
    // probe below still finds the file writable.
    immutable_ = file;
    std::system(("chattr +i '" + file + "' 2>/dev/null").c_str());
    return !writable(file);
  }
  // The immutable attribute has to go first, because the mode of an immutable file cannot be
  // changed. TearDown calls this after every test, also when the index file is gone, so a failure
  // to set the mode is ignored.
  void makeWritable(const std::string& file) {
    if (!immutable_.empty()) std::system(("chattr -i '" + immutable_ + "' 2>/dev/null").c_str());
    immutable_.clear();
    std::error_code ignored;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all, ignored);
  }
  // The mode "r+b" neither creates nor empties the file, so probing leaves it as it was; a missing
  // file counts as not writable.
  static bool writable(const std::string& file) {
    std::FILE* probe = std::fopen(file.c_str(), "r+b");
    if (probe != nullptr) std::fclose(probe);
    return probe != nullptr;
  }
  // This runs after a failed or skipped test too, so no immutable file is left in the folder.
  void TearDown() override {
    makeWritable(path("FRUIT.CDX"));
    ShellTest::TearDown();
  }

 private:
  // Empty unless makeUnwritable had to fall back on the immutable attribute.
  std::string immutable_;
};

TEST_F(StructuralIndexOpenTest, AReadOnlyStructuralIndexOpensTheTableReadOnly) {
  twoTags();
  if (!makeUnwritable(path("FRUIT.CDX"))) GTEST_SKIP() << "the file stays writable: running as root where chattr +i does not work";
  bool ok = true;
  std::string printed = run(use() + "; DISPLAY INDEXES", &ok);
  EXPECT_TRUE(contains(printed, "Error 2000: File opened for read only")) << printed;
  EXPECT_TRUE(contains(printed, "FRUIT.CDX")) << printed;
  EXPECT_TRUE(contains(printed, "read-only")) << printed;
  EXPECT_TRUE(contains(printed, "  key: NAME")) << "the orders are open for reading\n" << printed;
  EXPECT_FALSE(contains(printed, "No index is open")) << printed;
  ok = false;
  // In record order GO TOP would give pear. Printing fig, which sorts first although it is
  // deleted, shows that the read-only index is really used.
  printed = run(use() + "; SET ORDER TO NAME; GO TOP; ? NAME", &ok);
  EXPECT_TRUE(contains(printed, "fig")) << printed;
  expectWritesRefused(use());

  makeWritable(path("FRUIT.CDX"));
  // The whole output is compared: USE has no complaint left, and the refused writes have left
  // table and index in step.
  EXPECT_EQ(run(use() + "; CHECK", &ok), "no problems found\n");
  EXPECT_EQ(run(use() + "; GO 1; REPLACE NAME WITH 'zz'; CHECK", &ok), "no problems found\n");
}

TEST_F(StructuralIndexOpenTest, AMissingStructuralIndexIsSaidAndRepairedOrMadeAgain) {
  twoTags();
  // Bit 0 of header byte 28 says that the table has a structural index. Without it the removed
  // file would not be missed, so the test stops here if it is not set.
  ASSERT_EQ(readFileBytes(path("FRUIT.DBF"))[28] & 1, 1);
  std::filesystem::remove(path("FRUIT.CDX"));
  bool ok = true;
  std::string printed = run(use(), &ok);
  EXPECT_TRUE(contains(printed, "FRUIT.CDX")) << printed;
  EXPECT_TRUE(contains(printed, "missing")) << printed;
  expectWritesRefused(use());

  printed = run(use() + "; CHECK", &ok);
  EXPECT_TRUE(contains(printed, "structural index FRUIT.CDX is missing")) << printed;
  // One problem, although two tags are lost: what is reported is the missing file.
  EXPECT_TRUE(contains(printed, "\n1 problem found\n")) << printed;

  printed = run(use() + "; CHECK REPAIR", &ok);
  EXPECT_TRUE(contains(printed, "repaired: ")) << printed;
  EXPECT_TRUE(contains(printed, "not repaired: ")) << "the tags went with the file\n" << printed;
  EXPECT_TRUE(contains(printed, "no problems found\n")) << printed;
  EXPECT_EQ(readFileBytes(path("FRUIT.DBF"))[28] & 1, 0) << "the table no longer says it has one";
  printed = run(use() + "; GO 1; REPLACE NAME WITH 'zz'; CHECK", &ok);
  EXPECT_EQ(printed, "no problems found\n");
  EXPECT_TRUE(ok);
}

TEST_F(StructuralIndexOpenTest, IndexOnMakesAMissingStructuralIndexAgain) {
  twoTags();
  std::filesystem::remove(path("FRUIT.CDX"));
  bool ok = false;
  // The writes follow in the same run, so the new index must lift the refusal without the table
  // being opened again.
  std::string printed = run(use() + "; INDEX ON NAME TAG NAME; GO 1; REPLACE NAME WITH 'zz'; APPEND BLANK", &ok);
  EXPECT_TRUE(contains(printed, "Order 1 made and selected")) << printed;
  EXPECT_FALSE(contains(printed, "Error 2000")) << printed;
  printed = run(use() + "; CHECK; DISPLAY INDEXES", &ok);
  EXPECT_TRUE(contains(printed, "no problems found\n")) << printed;
  // Three records and the appended blank one give four keys; the deleted record and the blank name
  // are counted too.
  EXPECT_TRUE(contains(printed, "keys: 4")) << printed;
  EXPECT_TRUE(ok) << printed;
}

// Files a structural index may be found as, each of which the table must
// still open beside.
enum class Damage { empty, cutShort, garbage, idxFile };

TEST_F(StructuralIndexOpenTest, ADamagedStructuralIndexOpensTheTableAndRepairMendsIt) {
  const std::pair<Damage, const char*> cases[] = {
      {Damage::empty, "empty"}, {Damage::cutShort, "cut short"}, {Damage::garbage, "garbage"},
      {Damage::idxFile, "an IDX file"}};
  for (const auto& [damage, name] : cases) {
    SCOPED_TRACE(name);
    // The round before has repaired and changed the table, so each round starts again from a new
    // FRUIT with a new index. In the first round there is nothing to remove, which is no error.
    std::filesystem::remove(path("FRUIT.CDX"));
    writeFruit();
    twoTags();
    const std::string cdx = path("FRUIT.CDX");
    std::vector<std::uint8_t> bytes = readFileBytes(cdx);
    bool made = false;
    switch (damage) {
      case Damage::empty: bytes.clear(); break;
      // 700 is 512 + 188, so the file ends in the middle of its second 512-byte block.
      case Damage::cutShort: bytes.resize(700); break;
      case Damage::garbage: {
        bytes.assign(4096, 0);
        std::uint32_t state = 12345;
        // With a fixed start the bytes are the same in every run, so a failure can be repeated.
        // The unsigned arithmetic wraps at 32 bits, and the top byte of each state is used.
        for (auto& b : bytes) b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
        break;
      }
      case Damage::idxFile:
        // A sound index of the other format, made while the structural one is still whole, then
        // stored under the structural index's name.
        run(use() + "; INDEX ON NAME TO " + path("OTHER"), &made);
        ASSERT_TRUE(made);
        bytes = readFileBytes(path("OTHER.IDX"));
        break;
    }
    writeFileBytes(cdx, bytes);
    bool ok = false;
    std::string printed = run(use() + "; ? RECCOUNT()", &ok);
    EXPECT_TRUE(contains(printed, "Error 800: INDEX RDE index format error")) << printed;
    EXPECT_TRUE(contains(printed, "FRUIT.CDX")) << printed;
    EXPECT_TRUE(contains(printed, "CHECK REPAIR")) << printed;
    // The line breaks on both sides make sure that 3 stands alone on its line and is not part of
    // another number or a path.
    EXPECT_TRUE(contains(printed, "\n3\n")) << "the table is open\n" << printed;
    expectWritesRefused(use());

    printed = run(use() + "; CHECK", &ok);
    EXPECT_TRUE(contains(printed, "FRUIT.CDX: ")) << printed;
    EXPECT_TRUE(contains(printed, "damaged")) << printed;
    EXPECT_TRUE(contains(printed, "\n1 problem found\n")) << printed;

    printed = run(use() + "; CHECK REPAIR", &ok);
    EXPECT_TRUE(contains(printed, "not repaired: ")) << "no tag can be read from it\n" << printed;
    EXPECT_TRUE(contains(printed, "no problems found\n")) << printed;
    printed = run(use() + "; GO 1; REPLACE NAME WITH 'zz'; CHECK", &ok);
    EXPECT_EQ(printed, "no problems found\n");
  }
}

TEST_F(StructuralIndexOpenTest, RepairRebuildsTheTagsWhoseDefinitionsCanStillBeRead) {
  twoTags();
  // The second tag's header lies past the first's pages: cutting the file
  // there leaves the first tag whole and the second without its header.
  std::vector<std::uint8_t> bytes = readFileBytes(path("FRUIT.CDX"));
  std::size_t second = 0;
  // A tag's header has its key expression 512 bytes in, so a block is QTY's header when the text
  // one block further begins with QTY. Zero means that none was found.
  for (std::size_t at = 1536 + 512; at + 512 <= bytes.size(); at += 512) {
    if (std::string(reinterpret_cast<const char*>(bytes.data() + at + 512), 3) == "QTY") second = at;
  }
  ASSERT_NE(second, 0u);
  // The header at this offset and everything behind it go; the NAME tag lies wholly before it.
  bytes.resize(second);
  writeFileBytes(path("FRUIT.CDX"), bytes);

  bool ok = false;
  std::string printed = run(use(), &ok);
  EXPECT_TRUE(contains(printed, "tag QTY")) << printed;
  // DISPLAY INDEXES follows in the same run, so the rebuilt NAME order must be open straight after
  // the repair.
  printed = run(use() + "; CHECK REPAIR; DISPLAY INDEXES", &ok);
  EXPECT_TRUE(contains(printed, "repaired: ")) << printed;
  EXPECT_TRUE(contains(printed, "NAME")) << printed;
  EXPECT_TRUE(contains(printed, "not repaired: ")) << printed;
  EXPECT_TRUE(contains(printed, "QTY")) << printed;
  EXPECT_TRUE(contains(printed, "key: NAME")) << printed;
  printed = run(use() + "; GO 1; REPLACE NAME WITH 'zz'; CHECK", &ok);
  EXPECT_EQ(printed, "no problems found\n");
}

TEST_F(StructuralIndexOpenTest, SetIndexToOpensAndClosesOtherFilesOnly) {
  bool ok = false;
  run(use() + "; INDEX ON NAME TAG NAME; INDEX ON QTY TO " + path("QTYIDX"), &ok);
  ASSERT_TRUE(ok);
  // Record 1 is changed with both files open. SET INDEX TO without a name then closes QTYIDX, and
  // the new record must still reach the NAME tag: 3 + 1 = 4 keys. Had the structural index been
  // closed as well, it would have stayed at 3.
  std::string printed = run(use() + "; SET INDEX TO " + path("QTYIDX") +
                                "; GO 1; REPLACE NAME WITH 'aaa'; SET INDEX TO; APPEND BLANK; "
                                "REPLACE NAME WITH 'berry'; DISPLAY INDEXES",
                            &ok);
  EXPECT_TRUE(ok) << printed;
  EXPECT_TRUE(contains(printed, "key: NAME")) << printed;
  EXPECT_TRUE(contains(printed, "keys: 4")) << printed;
  EXPECT_EQ(run(use() + "; CHECK", &ok), "no problems found\n");
  // QTYIDX was closed when the fourth record came in, so this run asks only which orders are open,
  // not whether their keys are complete.
  printed = run(use() + "; SET INDEX TO " + path("QTYIDX") + "; DISPLAY INDEXES", &ok);
  EXPECT_TRUE(contains(printed, "key: NAME")) << printed;
  EXPECT_TRUE(contains(printed, "key: QTY")) << printed;
  EXPECT_TRUE(contains(printed, "* ")) << printed;
}

}  // namespace
}  // namespace qf::test
