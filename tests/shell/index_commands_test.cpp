// The shell's index commands: making tags and single-order files, choosing
// the controlling order, listing the orders, rebuilding; SET and DISPLAY
// still do everything else they did.
#include "shell/shell_fixture.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

class IndexCommandsTest : public OneShellFixture {
 protected:
  void SetUp() override {
    OneShellFixture::SetUp();
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("QTY", 'N', 5, 1);
    b.record({"pear", "3.5"}).record({"fig", "-2.0"}).record({"kiwi", "10.0"}).record({"apple", "3.5"});
    b.write(path("FRUIT.DBF"));
  }
};

TEST_F(IndexCommandsTest, TagsAreMadeChosenListedAndRebuilt) {
  bool ok = false;
  // The FOR drops fig (-2.0), so QTY gets three keys where NAME gets four. The tag made last takes
  // control, which is why the first step below prints 2 before any SET ORDER.
  run("USE " + path("fruit") + " EXCLUSIVE; INDEX ON NAME TAG NAME; INDEX ON QTY TAG QTY FOR QTY > 0 DESCENDING", &ok);
  ASSERT_TRUE(ok);
  struct Step {
    std::string command;
    std::string printed;
  };
  // The steps share one shell with the table still open, so their order matters: each starts from
  // the order the one before it left. GO 3 is kiwi, and QKEYVAL('qty') gives its 10 although NAME
  // is then the controlling order.
  for (const Step& step : std::vector<Step>{
           {"? ORDER()", "2\n"},
           {"SET ORDER TO NAME; ? ORDER(); ? ORDKEY()", "1\nNAME\n"},
           {"SET ORDER TO TAG qty; ? INDEXKEY()", "QTY\n"},
           {"SET ORDER TO 1; GO 3; ? QKEYVAL('qty')", "10\n"},
           {"SET ORDER TO; ? ORDER()", "0\n"},
       }) {
    EXPECT_EQ(run(step.command, &ok), step.printed) << step.command;
    EXPECT_TRUE(ok) << step.command;
  }
  std::string listing = run("SET ORDER TO 2; DISPLAY INDEXES", &ok);
  EXPECT_TRUE(ok);
  EXPECT_NE(listing.find("FRUIT.CDX"), std::string::npos) << listing;
  EXPECT_NE(listing.find("1  NAME"), std::string::npos) << listing;
  EXPECT_NE(listing.find("key: NAME"), std::string::npos) << listing;
  EXPECT_NE(listing.find("keys: 4"), std::string::npos) << listing;
  EXPECT_NE(listing.find("* "), std::string::npos) << listing;
  EXPECT_NE(listing.find("for: QTY > 0 DESCENDING  keys: 3"), std::string::npos) << listing;
  // The listing after REINDEX is not compared here; the step only has to succeed with both tags
  // open.
  run("REINDEX; DISPLAY INDEXES", &ok);
  EXPECT_TRUE(ok);
  // A single-order file, opened again with SET INDEX.
  listing = run("INDEX ON NAME TO " + path("names") + " UNIQUE; SET INDEX TO " + path("names") + "; DISPLAY INDEXES",
                &ok);
  EXPECT_TRUE(ok);
  // The file takes the case of the name given (upper case on Windows).
  EXPECT_TRUE(listing.find("names.idx") != std::string::npos || listing.find("NAMES.IDX") != std::string::npos)
      << listing;
  // The structural index stays open before the file named, which controls.
  EXPECT_NE(listing.find("*   3  NAMES"), std::string::npos) << listing;
  // The two tags keep numbers 1 and 2, so the single-order file becomes order 3.
  EXPECT_NE(listing.find("FRUIT.CDX"), std::string::npos) << listing;
  // SET INDEX TO without a name closes the added file but not the structural index.
  listing = run("SET INDEX TO; DISPLAY INDEXES");
  EXPECT_NE(listing.find("FRUIT.CDX"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("NAMES"), std::string::npos) << listing;
}

TEST_F(IndexCommandsTest, MistakesAreErrorsAndOtherSetAndDisplayFormsStillWork) {
  bool ok = true;
  run("USE " + path("fruit"), &ok);
  ASSERT_TRUE(ok);
  // Each line breaks one rule: no TAG or TO, no ON, both targets at once, an unknown tag, no TO
  // after ORDER, no index to rebuild, and a FOR that is numeric instead of logical. REINDEX relies
  // on the INDEX lines before it having failed.
  for (const char* wrong : {"INDEX ON NAME", "INDEX NAME TAG X", "INDEX ON NAME TAG X TO y", "SET ORDER TO nosuch",
                            "SET ORDER 1", "REINDEX", "INDEX ON NAME TAG N FOR QTY"}) {
    std::string printed = run(wrong, &ok);
    EXPECT_FALSE(ok) << wrong;
    EXPECT_NE(printed.find("Error"), std::string::npos) << wrong << ": " << printed;
  }
  run("SET DELETED ON", &ok);
  EXPECT_TRUE(ok);
  // Read from the task's context, so the switch itself is checked and not just that the command
  // was accepted.
  const std::int32_t deleted = task().context().deletedSwitch;
  EXPECT_EQ(deleted, 1);
  run("SET DELETED OFF");
  std::string structure = run("DISPLAY STRUCTURE", &ok);
  EXPECT_TRUE(ok);
  EXPECT_NE(structure.find("QTY"), std::string::npos);
}

}  // namespace
}  // namespace qf::test
