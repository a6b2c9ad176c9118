// INSERT INTO adds a record with its values in one command: values checked
// against their fields first (a refused one adds nothing), keys in every
// order, the selected area kept.
#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

class InsertInto : public ShellFixture {
 protected:
  // Gives the opening commands of a script, to be joined with the test's own in one run. SAFETY is
  // off so that CREATE can replace the table when a test calls this repeatedly. ID is the tag made
  // last; tests name the order they need before each SEEK.
  const std::string make() {
    return "SET SAFETY OFF; CREATE " + path("ins") +
           " FIELDS id N 4, name C 6, d D, l L, m M; INDEX ON name TAG name; INDEX ON id TAG id; ";
  }
};

TEST_F(InsertInto, AddsTheRecordWithItsValues) {
  bool ok = false;
  // The first INSERT lists name before id, so values must follow the list and not the table: pear
  // gets 6 + 1 = 7. The second has no list and fills all five fields in table order. The third
  // does without spaces around its brackets and leaves four fields unset.
  std::string out = run(make() +
                            "INSERT INTO ins (name, id) VALUES ('pe' + 'ar', 6 + 1); "
                            "INSERT INTO ins VALUES (8, 'fig', {07/04/99}, .T., 'memo text'); "
                            "INSERT INTO ins(id)VALUES(9); ? RECNO(), id; "
                            "SET ORDER TO name; SEEK 'fig'; ? id, DTOS(d), l, m; SET ORDER TO id; SEEK 7; ? name; "
                            "COUNT; CHECK",
                        &ok);
  EXPECT_TRUE(ok) << out;
  // After the last INSERT the new record 3 is current. Both SEEKs then find records through keys
  // the INSERTs added, one in each tag. The text is searched for, not compared whole, because
  // CHECK prints after it.
  EXPECT_NE(out.find("3    9\n   8 19990704 .T. memo text\npear  \n3\n"), std::string::npos) << out;
}

TEST_F(InsertInto, RefusedValuesAddNothing) {
  struct Case {
    const char* command;
    const char* error;
  };
  // The cases cover unknown and repeated fields (id and ID count as one), too few and too many
  // values, a wrong type, values too wide (six digits in N 4, seven letters in C 6), an unknown
  // alias and broken syntax.
  const Case cases[] = {
      {"INSERT INTO ins (idx) VALUES (1)", "Error: INSERT: ins has no field idx\n"},
      {"INSERT INTO ins (id, name) VALUES (1)", "Error: INSERT: 2 fields take 2 values, not 1\n"},
      {"INSERT INTO ins VALUES (1, 'a')", "Error: INSERT: 5 fields take 5 values, not 2\n"},
      {"INSERT INTO ins (id) VALUES ('x')", "Error: INSERT ID: the value is character, the field is N 4\n"},
      {"INSERT INTO ins (id) VALUES (123456)", "Error: INSERT ID: 123456 does not fit the field (N 4)\n"},
      {"INSERT INTO ins (name) VALUES ('toolong')",
       "Error: INSERT NAME: the text is 7 characters long, the field holds 6 (C 6)\n"},
      {"INSERT INTO ins (id, name) VALUES (1, 'ok', 2)", "Error: INSERT: 2 fields take 2 values, not 3\n"},
      {"INSERT INTO ins (id, ID) VALUES (1, 2)", "Error: INSERT: the field ID is named twice\n"},
      {"INSERT INTO nope VALUES (1)", "Error: INSERT: no area has the alias nope\n"},
      {"INSERT ins VALUES (1)", "Error: INSERT INTO alias [(field, ...)] VALUES (value, ...)\n"},
      {"INSERT INTO ins (id) (1)", "Error: INSERT INTO alias [(field, ...)] VALUES (value, ...)\n"},
      {"INSERT INTO ins (id) VALUES (1", "Error: INSERT INTO alias [(field, ...)] VALUES (value, ...)\n"},
      {"INSERT INTO ins (id) VALUES (1) 2", "Error: INSERT: nothing may follow the values, not 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Each case starts from a new table with one good record, so a leftover from an earlier case
    // cannot hide or cause a failure.
    run(make() + "INSERT INTO ins (id, name) VALUES (1, 'one')");
    bool ok = true;
    std::string out = run("USE " + path("ins") + "; " + c.command, &ok);
    EXPECT_FALSE(ok);
    // Compared whole: the refusal is the only thing printed.
    EXPECT_EQ(out, c.error);
    // Counts the records before an order is set and then through each tag. A record or key left by
    // the refused INSERT would turn one of the 1s into a 2.
    out = run("USE " + path("ins") + "; COUNT; SET ORDER TO name; COUNT; SET ORDER TO id; COUNT; CHECK", &ok);
    EXPECT_TRUE(ok) << out;
    // Three counts of two characters each; what CHECK prints follows them.
    EXPECT_EQ(out.substr(0, 6), "1\n1\n1\n") << out;
  }
}

// The values are worked out in the area of the alias; the selected area stays.
TEST_F(InsertInto, GoesToTheAreaOfTheAliasAndBack) {
  bool ok = false;
  // OTHER has no name field, so name can only come from the current record of ins, 'five'.
  // RECCOUNT() + 10 is 1 + 10 = 11, which also shows that the values are computed before the new
  // record is added; afterwards it would be 12.
  std::string out = run(make() + "INSERT INTO ins (id, name) VALUES (5, 'five'); SELECT 2; CREATE " + path("other") +
                            " FIELDS x N 3; APPEND BLANK; REPLACE x WITH 1; "
                            "INSERT INTO ins (id, name) VALUES (RECCOUNT() + 10, name); ? x, RECCOUNT(); "
                            "SELECT ins; ? RECNO(), id, name",
                        &ok);
  EXPECT_TRUE(ok) << out;
  // The first line comes from OTHER, still selected and still holding one record. The second shows
  // ins standing on its new record 2.
  EXPECT_NE(out.find("  1 1\n2   11 five  \n"), std::string::npos) << out;
}

}  // namespace
}  // namespace qf::test
