// The tables and files the shell makes and opens: CREATE and its field
// definitions, SET SAFETY, blobs to and from files, names beyond ASCII, and
// tables whose memo file cannot be used.
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>

#include "platform/platform_fixture.h"
#include "shell/shell_fixture.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

class ShellFilesTest : public ShellFixture {
 protected:
  bool exists(const std::string& name) const { return fs::exists(fs::u8path(path(name))); }
};

// Output with paths in it, for comparing. Paths shown are exact where names
// keep their case; Windows names ignore it, and its full paths take "\".
std::string pathsCompared(std::string text) {
  if (!platform::fixture::kWindows) return text;
  for (char& c : text) {
    c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// Each definition the table could not hold as written is refused, naming it,
// and nothing is made.
TEST_F(ShellFilesTest, CreateRefusesDefinitionsItCannotStoreAsWritten) {
  struct Case {
    const char* definitions;
    const char* error;
  };
  const Case cases[] = {
      {"a C 70000", "field definition \"a C 70000\": a C field is 1 to 32732 bytes wide"},
      {"a C abc", "field definition \"a C abc\": a C field is 1 to 32732 bytes wide"},
      {"a C 0", "field definition \"a C 0\": a C field is 1 to 32732 bytes wide"},
      {"a C", "field definition \"a C\": a C field is 1 to 32732 bytes wide"},
      {"a C 32768", "field definition \"a C 32768\": a C field is 1 to 32732 bytes wide"},
      {"a N 30", "field definition \"a N 30\": an N field is 1 to 19 digits wide"},
      {"a N 5 10", "field definition \"a N 5 10\": a number 5 wide has 0 to 3 decimals"},
      {"a N 2 1", "field definition \"a N 2 1\": a number 2 wide has 0 to 0 decimals"},
      {"a F 20 2", "field definition \"a F 20 2\": an F field is 1 to 19 digits wide"},
      {"a N 5 x", "field definition \"a N 5 x\": a number 5 wide has 0 to 3 decimals"},
      {"a C 5 2", "field definition \"a C 5 2\": unexpected 2 (a comma between definitions?)"},
      {"a D 4", "field definition \"a D 4\": a D field is 8 bytes, or 3 for a compact date"},
      {"a L 2", "field definition \"a L 2\": an L field takes no width (it is 1 byte)"},
      {"a M 4", "field definition \"a M 4\": an M field takes no width (it is 10 bytes)"},
      {"a I 8", "field definition \"a I 8\": an I field takes no width (it is 4 bytes)"},
      {"a V 250", "field definition \"a V 250\": a V field is 1 to 249 bytes wide (and gets 6 more)"},
      {"a X 5", "field definition \"a X 5\": unknown type X (C N F D L M I V)"},
      {"a Cat 5", "field definition \"a Cat 5\": unknown type Cat (C N F D L M I V)"},
      {"a", "field definition \"a\": a field is: name type [width [decimals]]"},
      {"1a C 5", "field definition \"1a C 5\": a field name starts with a letter"},
      {"_a C 5", "field definition \"_a C 5\": a field name starts with a letter"},
      {"abcdefghijk C 5", "field definition \"abcdefghijk C 5\": a field name has at most 10 characters"},
      {"a-b C 5", "field definition \"a-b C 5\": a field name has letters, digits and _ only"},
      {"\xC3\xA4 C 5", "field definition \"\xC3\xA4 C 5\": a field name starts with a letter"},
      {"name C 5, qty N 3, NAME N 3", "field definition \"NAME N 3\": the name NAME is used twice"},
      {"a C 5 b C 6", "field definition \"a C 5 b C 6\": unexpected b C 6 (a comma between definitions?)"},
      {"a C 5,", "an empty field definition (a comma too many?)"},
      {"a C 5,, b C 1", "an empty field definition (a comma too many?)"},
      {"a C 32000, b C 733", "field definition \"b C 733\": the record would be longer than 32733 bytes"},
      {"", "no field definitions after FIELDS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definitions);
    bool ok = true;
    std::string out = run("CREATE " + path("made") + " FIELDS " + c.definitions, &ok);
    EXPECT_FALSE(ok);
    std::string expected = std::string("Error: CREATE: ") + c.error + "\n";
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(exists("MADE.DBF"));
  }
  for (const char* wrong : {"", " made", " made FIELS a C 1", " made other FIELDS a C 1"}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(run(std::string("CREATE") + wrong), "Error: CREATE file FIELDS name type [width [decimals]], ...\n");
  }
}

// What a definition asks for is what the table holds; FIELDS may be cut to
// four letters; the widest record there is fits.
TEST_F(ShellFilesTest, CreateStoresTheFieldsAsDefined) {
  bool ok = false;
  std::string out = run("CREATE " + path("made") +
                            " fiel a C 300, n N 19 17, f F 5 3, d D, l L 1, m M, i I, v V 10, e N 2; "
                            "DISPLAY STRUCTURE; CREATE " + path("wide") + " FIELDS a C 32000, b C 732",
                        &ok);
  EXPECT_TRUE(ok) << out;
  for (const char* row : {"    1  A           C           300      0", "    2  N           N            19     17",
                          "    3  F           F             5      3", "    4  D           D             8      0",
                          "    5  L           L             1      0", "    6  M           M            10      0",
                          "    7  I           V             4      0", "    8  V           V            16      0",
                          "    9  E           N             2      0"}) {
    EXPECT_NE(out.find(row), std::string::npos) << row << "\n" << out;
  }
  EXPECT_TRUE(exists("made.fpt"));
  EXPECT_TRUE(exists("wide.dbf"));
}

// SET SAFETY ON (the default) keeps an existing table: refused where nobody
// can be asked, asked at a terminal; SET SAFETY OFF replaces it.
TEST_F(ShellFilesTest, CreateOverAnExistingTableHonoursSafety) {
  struct Case {
    const char* settings;
    std::optional<bool> answer;  // the person's answer; none: nobody to ask
    bool replaced;
  };
  const Case cases[] = {
      {"", std::nullopt, false},
      {"SET SAFETY ON; ", std::nullopt, false},
      {"", false, false},
      {"", true, true},
      {"SET SAFETY OFF; ", std::nullopt, true},
      {"SET SAFE OFF; ", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settings) + (c.answer ? (*c.answer ? " answer yes" : " answer no") : " nobody asked"));
    DbfBuilder b;
    b.field("KEEP", 'C', 4).record({"mine"});
    b.write(path("OLD.DBF"));
    std::vector<std::uint8_t> before = readFileBytes(path("OLD.DBF"));
    std::vector<std::string> questions;
    if (c.answer) {
      task().ask = [&](const std::string& question) {
        questions.push_back(question);
        return *c.answer;
      };
    }
    bool ok = !c.replaced;
    std::string out = run(std::string(c.settings) + "CREATE " + path("old") + " FIELDS other N 3; LIST", &ok);
    task().ask = nullptr;
    EXPECT_EQ(ok, c.replaced) << out;
    std::string name = path("OLD.DBF");
    if (c.replaced) {
      EXPECT_EQ(out, "Record#  OTHER\n");
      EXPECT_NE(readFileBytes(name), before);
    } else {
      EXPECT_EQ(pathsCompared(out), pathsCompared("Error: CREATE: " + name + ": file exists (SET SAFETY OFF replaces it)\n"
                                                   "Error: no table is open in area 1\n"));
      EXPECT_EQ(readFileBytes(name), before);
    }
    bool asked = c.answer.has_value() && std::string(c.settings).find("OFF") == std::string::npos;
    ASSERT_EQ(questions.size(), asked ? 1u : 0u);
    if (asked) {
      EXPECT_EQ(pathsCompared(questions[0]), pathsCompared(name + " exists. Replace it and its records?"));
    }
  }
  EXPECT_NE(run("SET SAFETY OFF; SET").find("SAFETY OFF\n"), std::string::npos);
  EXPECT_NE(run("SET").find("SAFETY ON\n"), std::string::npos) << "each shell starts with SAFETY ON";
}

// A replaced table's structural index goes with it: the next INDEX ON makes
// a file of the new table's tags only, and CHECK finds nothing. SET SAFETY
// ON guards the index file as it guards the table.
TEST_F(ShellFilesTest, CreateReplacesTheOldTablesIndexFileToo) {
  ASSERT_EQ(run("CREATE " + path("fruit") + " FIELDS name C 8; APPEND BLANK; REPLACE name WITH \"old\"; "
                "INDEX ON name TAG name; USE"),
            "Order 1 made and selected\n");
  ASSERT_TRUE(exists("fruit.cdx"));
  std::string out = run("SET SAFETY OFF; CREATE " + path("fruit") + " FIELDS name C 8; APPEND BLANK; "
                        "REPLACE name WITH \"new\"; INDEX ON UPPER(name) TAG up; CHECK");
  EXPECT_EQ(out, "Order 1 made and selected\nno problems found\n");
  EXPECT_EQ(run("USE " + path("fruit") + "; DISPLAY INDEXES").find("NAME"), std::string::npos) << "the old tag is gone";

  // Only the index file is left of a table: SAFETY ON keeps it.
  fs::remove(fs::u8path(path("fruit.dbf")));
  bool ok = true;
  out = run("CREATE " + path("fruit") + " FIELDS name C 8", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(pathsCompared(out), pathsCompared("Error: CREATE: " + path("fruit.cdx") +
                                              ": file exists (SET SAFETY OFF replaces it)\n"));
  EXPECT_TRUE(exists("fruit.cdx"));
}

// A blob goes to a file only when the file can be written, and comes from
// one only when it can be read; a failure is an error and the field keeps
// its value.
TEST_F(ShellFilesTest, BlobFilesThatCannotBeUsedAreErrors) {
  writeFileBytes(path("in.bin"), {'b', 'l', 'o', 'b', 0, 7});
  fs::create_directories(fs::u8path(path("folder")));
  ASSERT_TRUE(run("CREATE " + path("blobs") + " FIELDS data M; APPEND BLANK; IMPORT BLOB data FROM " + path("in.bin"))
                  .empty());
  struct Case {
    std::string command;
    std::string error;
  };
  const Case cases[] = {
      {"EXPORT BLOB data TO " + path("folder"),
       "Error: EXPORT: cannot write the file " + path("folder") + " (a folder, or in a folder that does not exist?)\n"},
      {"EXPORT BLOB data TO " + path("nowhere/out.bin"), "Error: EXPORT: cannot write the file " +
                                                              path("nowhere/out.bin") +
                                                              " (a folder, or in a folder that does not exist?)\n"},
      {"IMPORT BLOB data FROM " + path("missing.bin"), "Error 1800: File open error : " + path("missing.bin") + ".\n"},
      {"IMPORT BLOB data FROM " + path("folder"), "Error 1800: File open error : " + path("folder") + ".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    bool ok = true;
    std::string out = run("USE " + path("blobs") + "; " + c.command, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, c.error);
    EXPECT_FALSE(exists("nowhere"));
    bool exported = false;
    fs::remove(fs::u8path(path("back.bin")));
    out = run("USE " + path("blobs") + "; EXPORT BLOB data TO " + path("back.bin"), &exported);
    EXPECT_TRUE(exported) << out;
    EXPECT_EQ(out, "6 bytes written to " + path("back.bin") + "\n");
    EXPECT_EQ(readFileBytes(path("back.bin")), readFileBytes(path("in.bin"))) << "the field is unchanged";
  }
  // An existing file is replaced only as SET SAFETY allows.
  writeFileBytes(path("back.bin"), {'k', 'e', 'e', 'p'});
  bool ok = true;
  std::string out = run("USE " + path("blobs") + "; EXPORT BLOB data TO " + path("back.bin"), &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(pathsCompared(out), pathsCompared("Error: EXPORT: " + path("back.bin") +
                                              ": file exists (SET SAFETY OFF replaces it)\n"));
  EXPECT_EQ(readFileBytes(path("back.bin")), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
  out = run("SET SAFETY OFF; USE " + path("blobs") + "; EXPORT BLOB data TO " + path("back.bin"), &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_EQ(readFileBytes(path("back.bin")), readFileBytes(path("in.bin")));
}

// UTF-8 names reach the file system as they are, folders in any case are
// found, and INFO shows the path that exists. (Windows names are ANSI.)
TEST_F(ShellFilesTest, NamesBeyondAsciiAndFoldersInAnyCase) {
  if (platform::fixture::kWindows) GTEST_SKIP() << "file names are in the ANSI set there";
  // "€" starts with a byte that code page 1252 takes for a lower-case letter.
  const std::string folder = "\xC3\xBCtf8/\xC3\xA4/\xE2\x82\xAC";
  const std::string mixed = "Mixed";
  fs::create_directories(fs::u8path(path(folder)));
  fs::create_directories(fs::u8path(path(mixed)));
  bool ok = false;
  std::string out = run("CREATE " + path(folder + "/t") + " FIELDS a C 3, m M; INFO; CLOSE; USE " +
                            path(folder + "/t") + "; INFO; CREATE " + path("mixed/t") + " FIELDS a C 1; INFO",
                        &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_TRUE(exists(folder + "/t.dbf"));
  EXPECT_TRUE(exists(folder + "/t.fpt"));
  EXPECT_TRUE(exists(mixed + "/t.dbf"));
  const std::string shown = "Path          " + path(folder + "/t.dbf") + "\n";
  EXPECT_NE(out.find(shown), std::string::npos) << out;
  EXPECT_NE(out.find(shown, out.find(shown) + 1), std::string::npos) << "after USE too: " << out;
  EXPECT_NE(out.find("Path          " + path(mixed + "/t.dbf") + "\n"), std::string::npos) << out;
}

// A table whose memo file cannot be used opens, and USE says why its memos
// are unavailable.
TEST_F(ShellFilesTest, UseSaysWhyMemosAreUnavailable) {
  ASSERT_TRUE(run("CREATE " + path("notes") + " FIELDS id N 3, note M; APPEND BLANK; REPLACE note WITH 'kept'").empty());
  struct Case {
    const char* what;
    std::optional<std::vector<std::uint8_t>> bytes;
    const char* why;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "missing"},
      {"empty", std::vector<std::uint8_t>{}, "empty"},
      {"damaged", std::vector<std::uint8_t>{0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, "damaged: no block size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(fs::u8path(path("notes.fpt")));
    if (c.bytes) writeFileBytes(path("notes.fpt"), *c.bytes);
    std::string out = run("USE " + path("notes") + "; ? note; ? RECNO()");
    std::string notice =
        "Error 1800: File open error : " + path("notes.fpt") + " (" + c.why + ": memo fields are unavailable).\n";
    EXPECT_EQ(pathsCompared(out.substr(0, out.find('\n') + 1)), pathsCompared(notice));
    EXPECT_EQ(out.find("Error", notice.size()), std::string::npos) << "the table is open: " << out;
  }
}

}  // namespace
}  // namespace qf::test

namespace qf::test {
namespace {

// On Linux a table's files keep the case of the name given, the memo file
// and structural index follow the case of the table's extension, and a
// table opens whatever the case it is asked for in.
TEST_F(ShellFilesTest, FileNamesKeepTheirCase) {
  if (platform::fixture::kWindows) GTEST_SKIP() << "names there ignore case and are kept upper case";
  std::string out = run("CREATE " + path("wall") + " FIELDS a C 3, m M; APPEND BLANK; REPLACE m WITH 'memo'; "
                        "CREATE " + path("BIG") + " FIELDS m M; CLOSE ALL; USE " + path("WALL.DBF") + "; ? m");
  EXPECT_EQ(out, "memo\n");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::u8path(dir_))) names.insert(entry.path().filename().string());
  for (const char* name : {"wall.dbf", "wall.fpt", "BIG.DBF", "BIG.FPT"}) EXPECT_EQ(names.count(name), 1u) << name;
  EXPECT_EQ(names.count("WALL.DBF"), 0u);
}

}  // namespace
}  // namespace qf::test
