// INDEX ON refusing what an order cannot keep as it was given: texts too
// long for the tag header, names that are no tag names, an empty FOR, and
// texts that do not compile. Each is an error that says why, and the index
// file is left as it was (or not made).
#include <filesystem>

#include "shell/shell_fixture.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

class IndexOnRefusals : public OneShellFixture {
 protected:
  void SetUp() override {
    OneShellFixture::SetUp();
    bool ok = false;
    run("CREATE " + path("a") + " FIELDS a C 1, n N 5; APPEND BLANK; REPLACE a WITH 'x', n WITH 12345; "
        "APPEND BLANK; REPLACE a WITH 'y', n WITH 7",
        &ok);
    ASSERT_TRUE(ok);
  }
  std::string cdx() const { return path("a.cdx"); }
  bool cdxExists() const { return std::filesystem::exists(cdx()); }
  static std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  }
};

// The condition of the report: 36 comparisons joined by .AND., then n = 12345.
const std::string kLongFor = [] {
  std::string text;
  for (int i = 0; i < 36; ++i) text += "a = 'x' .AND. ";
  return text + "n = 12345";
}();

TEST_F(IndexOnRefusals, TextsTooLongForAnOrderAreRefusedAndNothingIsWritten) {
  struct Case {
    const char* what;
    std::string command;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"FOR of 513 characters", "INDEX ON n TAG n FOR " + kLongFor, "FOR condition has 513 characters"},
      {"FOR of 256 characters", "INDEX ON n TAG n FOR " + repeated("a = 'x' .AND. ", 17) + "n = 00000000012345",
       "FOR condition has 256 characters"},
      {"key of 257 characters", "INDEX ON n" + repeated(" + n", 64) + " TAG n", "key has 257 characters"},
  };
  bool ok = true;
  // With no index file yet: none is made.
  for (const Case& c : cases) {
    std::string printed = run(c.command, &ok);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_NE(printed.find("Error 4800: Order key length maximum exceeded"), std::string::npos) << c.what << printed;
    EXPECT_NE(printed.find(c.says), std::string::npos) << c.what << printed;
    EXPECT_FALSE(cdxExists()) << c.what;
  }
  // With one: it keeps its bytes and its one tag.
  run("INDEX ON n TAG n; CLOSE; USE " + path("a"), &ok);
  ASSERT_TRUE(ok);
  const std::vector<std::uint8_t> before = readFileBytes(cdx());
  for (const Case& c : cases) {
    run(c.command, &ok);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(readFileBytes(cdx()), before) << c.what;
  }
  std::string listing = run("DISPLAY INDEXES", &ok);
  EXPECT_NE(listing.find("1  N "), std::string::npos) << listing;
  EXPECT_EQ(listing.find("  2  "), std::string::npos) << listing;
}

TEST_F(IndexOnRefusals, AFORofTheLongestLengthIsKeptWholeThroughReindexAndTheNextUse) {
  // 17 comparisons and one of 17 characters: 255 in all.
  const std::string longest = repeated("a = 'x' .AND. ", 17) + "n = 0000000012345";
  ASSERT_EQ(longest.size(), 255u);
  bool ok = false;
  run("INDEX ON n TAG n FOR " + longest + "; REINDEX; CLOSE; USE " + path("a") + "; COUNT", &ok);
  ASSERT_TRUE(ok);
  std::string listing = run("DISPLAY INDEXES", &ok);
  EXPECT_TRUE(ok);
  EXPECT_NE(listing.find("for: " + longest + "  keys: 1"), std::string::npos) << listing;
}

TEST_F(IndexOnRefusals, NamesThatAreNoTagNamesAreRefusedWithTheRule) {
  bool ok = true;
  for (const char* name : {"thisnameistoolong", "'a b'", "1abc", "_abc", "a-b", "abcdefghijk"}) {
    std::string printed = run(std::string("INDEX ON n TAG ") + name, &ok);
    EXPECT_FALSE(ok) << name;
    EXPECT_NE(printed.find("Error 6223: Tag name required"), std::string::npos) << name << printed;
    EXPECT_NE(printed.find("starting with a letter, at most 10"), std::string::npos) << name << printed;
    EXPECT_FALSE(cdxExists()) << name;
  }
  // Names that are names: ten characters, digits and underscores after a letter.
  for (const char* name : {"abcdefghij", "a_1", "Z9"}) {
    run(std::string("INDEX ON n TAG ") + name, &ok);
    EXPECT_TRUE(ok) << name;
  }
  EXPECT_EQ(run("SET ORDER TO abcdefghij; ? ORDER()", &ok), "1\n");
  EXPECT_TRUE(ok);
}

TEST_F(IndexOnRefusals, AnEmptyFORIsRefused) {
  bool ok = true;
  for (const std::string& line : {std::string("INDEX ON n TAG n FOR"), std::string("INDEX ON n TAG n FOR   "),
                                  std::string("INDEX ON n TAG n FOR UNIQUE"), "INDEX ON n TO " + path("one") + " FOR"}) {
    std::string printed = run(line, &ok);
    EXPECT_FALSE(ok) << line;
    EXPECT_NE(printed.find("FOR needs a condition"), std::string::npos) << line << printed;
  }
  EXPECT_FALSE(cdxExists());
  EXPECT_FALSE(std::filesystem::exists(path("one.idx")));
}

TEST_F(IndexOnRefusals, TextsThatDoNotCompileReportTheCompilersReasonThen6800WithTheText) {
  struct Case {
    std::string command;
    std::string reason;  // the compiler's report
    std::string text;    // the text that 6800 names
  };
  const std::vector<Case> cases = {
      {"INDEX ON nosuch TAG x", "Error 7400: XBase expression parameter invalid : nosuch", "nosuch"},
      {"INDEX ON n TAG x FOR a = 'x' .AND.", "Error 7400: ", "a = 'x' .AND."},
      {"INDEX ON n TAG x FOR a = 'x", "Error 7600: ", "a = 'x"},
  };
  bool ok = true;
  for (const Case& c : cases) {
    std::string printed = run(c.command, &ok);
    EXPECT_FALSE(ok) << c.command;
    std::size_t reason = printed.find(c.reason);
    std::size_t evaluation = printed.find("Error 6800: XBase expression evaluation error : " + c.text + "\n");
    EXPECT_NE(reason, std::string::npos) << c.command << "\n" << printed;
    EXPECT_NE(evaluation, std::string::npos) << c.command << "\n" << printed;
    EXPECT_LT(reason, evaluation) << c.command << "\n" << printed;
    EXPECT_FALSE(cdxExists()) << c.command;
  }
}

}  // namespace
}  // namespace qf::test
