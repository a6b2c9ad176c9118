// COPY TO, COPY STRUCTURE TO and APPEND FROM in the shell: text files in
// each form, tables matched by field name (with the host's 400 and 500),
// FOR conditions and scopes, round trips, and malformed input.
#include <gtest/gtest.h>

#include "res/messages.h"
#include "shell/shell_fixture.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// Copies FRUIT and small made-up tables out to files and appends files to tables, checking the
// bytes written, the listing printed or the error reported. Input files are written with writeText
// and results read with fileText, both byte for byte, so CR LF line ends are part of what is
// expected. Each run has a fresh shell, but files stay on disk for the length of a test, so later
// runs build on the tables that earlier ones changed. Task switches outlive the shell, which is
// why a command string that turns SET DELETED on turns it off again.
class TransferCommandsTest : public ShellTest {
 protected:
  std::string fileText(const std::string& name) {
    std::vector<std::uint8_t> bytes = readFileBytes(path(name));
    return std::string(bytes.begin(), bytes.end());
  }
  void writeText(const std::string& name, const std::string& text) {
    writeFileBytes(path(name), std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  // Ends with the separator, so the next command can be joined on directly.
  std::string use(const std::string& table) { return "USE " + path(table) + "; "; }
};

TEST_F(TransferCommandsTest, CopyToWritesEachFormOfText) {
  // SDF pads each value to its field's width: pear fills 8 places and 3.5 is set right in 5, which
  // puts 4 + 2 = 6 blanks between them. CSV alone has a row of field names and drops the padding.
  // FIELDS sets the order of the columns, and FOR may stand before or after it.
  const struct {
    std::string clause;
    std::string file;
    std::string expected;
  } cases[] = {
      {"SDF", "f.txt", "pear      3.5\r\nfig      -2.0\r\nkiwi     10.0\r\n"},
      {"DELIMITED", "f.txt", "\"pear\",3.5\r\n\"fig\",-2.0\r\n\"kiwi\",10.0\r\n"},
      {"DELIMITED WITH |", "f.txt", "|pear|,3.5\r\n|fig|,-2.0\r\n|kiwi|,10.0\r\n"},
      {"CSV", "f.csv", "NAME,QTY\r\npear,3.5\r\nfig,-2.0\r\nkiwi,10.0\r\n"},
      {"CSV FOR qty > 0 FIELDS name", "f.csv", "NAME\r\npear\r\nkiwi\r\n"},
      {"CSV FIELDS qty, name FOR qty > 0", "f.csv", "QTY,NAME\r\n3.5,pear\r\n10.0,kiwi\r\n"},
      {"SDF NEXT 2", "f.txt", "pear      3.5\r\nfig      -2.0\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clause);
    bool ok = false;
    // Several cases write the same f.txt or f.csv, so replacing has to be allowed. The name is
    // given without an extension; the form adds .txt or .csv.
    std::string out = run("SET SAFETY OFF; " + use("fruit") + "COPY TO " + path("f") + " " + c.clause, &ok);
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(fileText(c.file), c.expected);
  }
  // SET DELETED ON leaves the deleted record out.
  EXPECT_EQ(run("SET SAFETY OFF; SET DELETED ON; " + use("fruit") + "COPY TO " + path("f") + " SDF; SET DELETED OFF"),
            "2 records copied\n");
  EXPECT_EQ(fileText("f.txt"), "pear      3.5\r\nkiwi     10.0\r\n");
}

// Values that need quoting, line breaks in memos, dates and logicals come
// back as they went out, through every form that carries them.
TEST_F(TransferCommandsTest, TextFilesComeBackAsTheyWentOut) {
  // The first record holds the hard values: a comma, quotes, a negative number, a leap day and a
  // memo with a line break. The other two leave fields blank, since blanks must survive the trip
  // as well.
  const std::string make = "CREATE " + path("src") + " FIELDS name C 20, qty N 8 2, day D, ok L, note M; "
                           "APPEND BLANK; REPLACE name WITH 'a, \"quoted\" one', qty WITH -12.5, day WITH {02/29/2024}, "
                           "ok WITH .T., note WITH 'two' + CHR(13) + CHR(10) + 'lines, \"and\" quotes'; "
                           "APPEND BLANK; REPLACE name WITH 'plain', ok WITH .F.; APPEND BLANK; REPLACE qty WITH 7; ";
  bool ok = false;
  std::string out = run(make + "LIST", &ok);
  ASSERT_TRUE(ok) << out;
  // Cuts off what CREATE and the other commands printed, leaving the listing that every form is
  // measured against.
  const std::string listed = out.substr(out.find("Record#"));
  // The empty form copies to a table instead of a text file.
  for (const char* form : {"CSV", "DELIMITED", "SDF", ""}) {
    SCOPED_TRACE(form);
    std::string file = std::string(form) == "CSV" ? path("t.csv") : std::string(form).empty() ? path("t") : path("t.txt");
    // COPY STRUCTURE gives an empty table with the same fields and widths, so equal values must
    // give an equal listing. It is made anew for each form, which again needs SAFETY off.
    std::string commands = "SET SAFETY OFF; " + use("src") + "COPY TO " + file + " " + form + "; COPY STRUCTURE TO " +
                           path("back") + "; " + use("back") + "APPEND FROM " + file + " " + form + "; LIST";
    out = run(commands, &ok);
    EXPECT_TRUE(ok) << out;
    std::string got = out.substr(out.find("Record#"));
    if (std::string(form) == "CSV" || std::string(form).empty()) {
      EXPECT_EQ(got, listed);
    } else {
      // Delimited and fixed-width text carries no memo values.
      EXPECT_EQ(got.substr(0, got.find("\n")), listed.substr(0, listed.find("\n")));
      // The name has 15 characters in a field of 20, one blank parts the columns, and -12.50 is
      // set right in 8 places: 5 + 1 + 2 = 8 blanks.
      EXPECT_NE(got.find("a, \"quoted\" one        -12.50 02/29/24 .T."), std::string::npos) << got;
      EXPECT_NE(got.find("plain"), std::string::npos);
    }
  }
}

TEST_F(TransferCommandsTest, AppendFromATableMatchesFieldsByName) {
  DbfBuilder target;
  // The fields differ from FRUIT's in order and size, and OTHER has no partner there. So 3.5
  // becomes 3.50, pear is cut to pea, and OTHER stays blank.
  target.field("QTY", 'N', 6, 2).field("OTHER", 'C', 3).field("NAME", 'C', 3);
  target.write(path("T.DBF"));
  bool ok = false;
  std::string out = run(use("t") + "APPEND FROM " + path("fruit") + " FOR qty > 0; LIST", &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_EQ(out,
            "2 records added\n"
            "Record#  QTY    OTHER NAME\n"
            "      1    3.50       pea \n"
            "      2   10.00       kiw \n");
  // The source open in another area is read where it is.
  out = run("SELECT 2; " + use("fruit") + "GO 3; SELECT 1; " + use("t") + "APPEND FROM " + path("fruit") +
                "; SELECT 2; ? RECNO()",
            &ok);
  EXPECT_TRUE(ok) << out;
  // The first 3 counts the records added, with fig among them as there is no FOR this time. The
  // second is the record number in area 2, where GO 3 had put it: reading the source must not move
  // it.
  EXPECT_EQ(out, "3 records added\n3\n");
}

TEST_F(TransferCommandsTest, FieldsThatDoNotMatchAreTheHostsErrors) {
  // TYPES shares the name NAME with FRUIT but not its type, while NONE shares no name at all; each
  // leads to its own error. Both tables start without records, so a count of 0 afterwards shows
  // that nothing came in.
  DbfBuilder().field("NAME", 'N', 5).write(path("TYPES.DBF"));
  DbfBuilder().field("X", 'C', 1).write(path("NONE.DBF"));
  writeText("none.csv", "A,B\r\n1,2\r\n");
  const struct {
    std::string commands;
    std::string error;
  } cases[] = {
      {use("types") + "APPEND FROM " + path("fruit"), "Error 400: APPEND FROM field type mismatch between files"},
      {use("none") + "APPEND FROM " + path("fruit"), "Error 500: APPEND FROM no matching fields in source file"},
      {use("none") + "APPEND FROM " + path("none.csv") + " CSV", "Error 500: APPEND FROM no matching fields in source file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commands);
    bool ok = true;
    // The commands after a failed one still run, so the count is printed, yet the result of the
    // whole string stays false.
    std::string out = run(c.commands + "; ? RECCOUNT()", &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find(c.error), std::string::npos) << out;
    EXPECT_NE(out.find("\n0\n"), std::string::npos) << "nothing was added: " << out;
  }
}

TEST_F(TransferCommandsTest, AppendFromTextTakesForAndReportsBadValues) {
  writeText("in.txt", "\"apple\",1\r\n\"plum\",20\r\n,\r\n\"quince\",300\r\n");
  bool ok = false;
  // Delimited text has no row of names, so values go to the fields by position. FOR tests the
  // incoming record: 20 and 300 pass, 1 and the empty value do not.
  std::string out = run(use("fruit") + "APPEND FROM " + path("in") + " DELIMITED FOR qty > 5; LIST name, qty", &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_EQ(out.substr(0, out.find('\n')), "2 records added");
  EXPECT_NE(out.find("plum"), std::string::npos);
  EXPECT_EQ(out.find("apple"), std::string::npos);
  // A CSV value that is no value of its field is named and left blank; the
  // rest of the file still comes in, an unclosed quote taking what is left.
  writeText("bad.csv", "name,qty\r\nok,1\r\nbad,x1\r\n\"open,2\r\n");
  out = run(use("fruit") + "APPEND FROM " + path("bad.csv") + " CSV; GO BOTTOM; ? RECCOUNT(), name, qty", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("Error: APPEND FROM: line 3, QTY: \"x1\" is not a number (left blank)"), std::string::npos) << out;
  EXPECT_NE(out.find("3 records added"), std::string::npos) << out;
  // FRUIT had 3 records, the run before added 2 and this one 3, which gives 8. The text taken by
  // the open quote, line break included, is exactly as long as the 8-place NAME field.
  EXPECT_NE(out.find("8 open,2\r\n"), std::string::npos) << "the quote takes the line break too: " << out;
  // A file that is not there, and an empty one.
  writeText("empty.txt", "");
  // A missing file and an empty one must be told apart by their error numbers.
  out = run(use("fruit") + "APPEND FROM " + path("missing") + " SDF", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("Error 1800"), std::string::npos) << out;
  out = run(use("fruit") + "APPEND FROM " + path("empty.txt") + " SDF", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("Error 2300"), std::string::npos) << out;
}

TEST_F(TransferCommandsTest, CopyMakesTablesAndGuardsTheirFiles) {
  bool ok = false;
  std::string out = run(use("fruit") + "COPY STRUCTURE TO " + path("shape") + " FIELDS qty; " + use("shape") +
                            "DISPLAY STRUCTURE",
                        &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("QTY"), std::string::npos) << out;
  EXPECT_EQ(out.find("NAME"), std::string::npos) << out;
  // Copying a table onto itself has its own message, not the one for a file that merely exists.
  out = run(use("fruit") + "COPY TO " + path("fruit"), &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("is the table being copied"), std::string::npos) << out;
  // The file is there from COPY STRUCTURE above, and SAFETY has not been turned off in this run.
  out = run(use("fruit") + "COPY TO " + path("shape"), &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("file exists (SET SAFETY OFF replaces it)"), std::string::npos) << out;
  out = run("SET SAFETY OFF; " + use("fruit") + "COPY TO " + path("shape") + " FIELDS name, bogus", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("COPY: no field BOGUS"), std::string::npos) << out;
  // WHILE ends at the first record that fails: pear passes, fig (-2.0) stops the copy, and kiwi is
  // not reached although 10.0 would pass; FOR would have copied two. NAME in the listing shows
  // that the old file, which had only QTY, was replaced.
  out = run("SET SAFETY OFF; " + use("fruit") + "COPY TO " + path("shape") + " WHILE qty > 0; " + use("shape") + "LIST",
            &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_EQ(out, "1 record copied\nRecord#  NAME     QTY\n      1  pear       3.5\n");
}

}  // namespace
}  // namespace qf::test
