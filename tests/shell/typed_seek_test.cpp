// SEEK and SET SCOPE take a value of the controlling order's key type: a
// value of another type is an error that names both types and changes
// nothing (the record pointer stays, the scope stays). A date order also
// takes a character value that reads as a date. SET ORDER TO takes a tag
// name, TAG name [OF file] or an order number.
#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

class TypedSeekTest : public OneShellFixture {
 protected:
  void SetUp() override {
    OneShellFixture::SetUp();
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("QTY", 'N', 5, 1).field("D", 'D', 8).field("F", 'L', 1);
    b.record({"abc", "0.0", "20240105", "T"}).record({"xyz", "5.0", "20230101", "F"});
    b.record({"mmm", "2.0", "20220101", "T"});
    b.write(path("TYPED.DBF"));
    bool ok = false;
    std::string printed = run("USE " + path("typed") +
                                  " EXCLUSIVE; INDEX ON NAME TAG NAME; INDEX ON QTY TAG QTY; INDEX ON D TAG D;"
                                  " INDEX ON F TAG F",
                              &ok);
    EXPECT_TRUE(ok) << printed;
  }
};

struct TypedCase {
  const char* order;
  const char* value;
  // Empty when the value fits: then `found` is what "? FOUND(), RECNO()"
  // prints after the seek. Otherwise the two type names the error holds.
  const char* valueType;
  const char* keyType;
  const char* found;
};

const TypedCase kCases[] = {
    {"NAME", "'abc'", "", "", ".T. 1\n"},
    {"NAME", "5", "numeric", "character", ""},
    {"NAME", "{01/05/2024}", "date", "character", ""},
    {"NAME", ".T.", "logical", "character", ""},
    {"QTY", "5", "", "", ".T. 2\n"},
    {"QTY", "'abc'", "character", "numeric", ""},
    {"QTY", "'0'", "character", "numeric", ""},
    {"QTY", ".T.", "logical", "numeric", ""},
    {"QTY", "{01/05/2024}", "date", "numeric", ""},
    {"D", "{01/05/2024}", "", "", ".T. 1\n"},
    {"D", "'20240105'", "", "", ".T. 1\n"},
    {"D", "'01/05/2024'", "", "", ".T. 1\n"},
    {"D", "'abc'", "character", "date", ""},
    {"D", "'20241399'", "character", "date", ""},
    {"D", "''", "character", "date", ""},
    {"D", "20240105", "numeric", "date", ""},
    {"D", ".T.", "logical", "date", ""},
    {"F", ".F.", "", "", ".T. 2\n"},
    {"F", "'T'", "character", "logical", ""},
    {"F", "1", "numeric", "logical", ""},
    {"F", "{01/05/2024}", "date", "logical", ""},
};

void expectTypesNamed(const std::string& printed, const TypedCase& c, const std::string& what) {
  EXPECT_NE(printed.find("Error"), std::string::npos) << what << ": " << printed;
  EXPECT_NE(printed.find(c.valueType), std::string::npos) << what << ": " << printed;
  EXPECT_NE(printed.find(c.keyType), std::string::npos) << what << ": " << printed;
}

TEST_F(TypedSeekTest, SeekTakesOnlyValuesOfTheOrdersKeyType) {
  for (const TypedCase& c : kCases) {
    std::string what = std::string("order ") + c.order + ", SEEK " + c.value;
    run(std::string("SET ORDER TO ") + c.order + "; GO 3");
    bool ok = false;
    std::string printed = run(std::string("SEEK ") + c.value, &ok);
    if (c.valueType[0] == '\0') {
      EXPECT_TRUE(ok) << what << ": " << printed;
      EXPECT_EQ(run("? FOUND(), RECNO()"), c.found) << what;
      continue;
    }
    EXPECT_FALSE(ok) << what;
    expectTypesNamed(printed, c, what);
    EXPECT_EQ(run("? RECNO(), EOF()"), "3 .F.\n") << what;
  }
}

TEST_F(TypedSeekTest, ScopeTakesOnlyBoundsOfTheOrdersKeyType) {
  // A scope of each order that stands apart from the whole order, so that
  // a scope left in place shows.
  struct Previous {
    const char* order;
    const char* scope;
  };
  const Previous previous[] = {{"NAME", "'mmm'"}, {"QTY", "2"}, {"D", "STOD('20230101')"}, {"F", ".T."}};
  auto scopeOf = [&](const char* order) {
    for (const Previous& p : previous) {
      if (std::string(p.order) == order) return std::string(p.scope);
    }
    return std::string();
  };
  const std::string look = "GO TOP; ? RECNO(); GO BOTTOM; ? RECNO(); COUNT";
  for (const TypedCase& c : kCases) {
    std::string what = std::string("order ") + c.order + ", SET SCOPE TO " + c.value;
    bool ok = false;
    std::string before = run(std::string("SET ORDER TO ") + c.order + "; SET SCOPE TO " + scopeOf(c.order) + "; " + look, &ok);
    ASSERT_TRUE(ok) << what << ": " << before;
    if (c.valueType[0] == '\0') {
      // A fitting bound selects the records a seek of it finds.
      std::string printed = run(std::string("SET SCOPE TO ") + c.value + "; GO TOP; ? FOUND(), RECNO()", &ok);
      EXPECT_TRUE(ok) << what << ": " << printed;
      std::string found = c.found;
      EXPECT_EQ(printed, ".F." + found.substr(3)) << what;
    } else {
      // Alone and as either bound of two.
      for (std::string bounds : {std::string(c.value), scopeOf(c.order) + ", " + c.value,
                                 std::string(c.value) + ", " + scopeOf(c.order)}) {
        std::string printed = run("SET SCOPE TO " + bounds, &ok);
        EXPECT_FALSE(ok) << what << " (" << bounds << ")";
        expectTypesNamed(printed, c, what + " (" + bounds + ")");
        EXPECT_EQ(run(look), before) << what << " (" << bounds << ")";
      }
    }
    run("SET SCOPE TO");
  }
}

TEST_F(TypedSeekTest, SetOrderTakesTagNamesFilesAndNumbers) {
  bool ok = false;
  std::string printed = run("INDEX ON QTY TAG NAME OF " + path("other") + "; SET ORDER TO 1", &ok);
  ASSERT_TRUE(ok) << printed;
  struct Case {
    const char* command;
    const char* order;  // "? ORDER(), ORDKEY()" after it; empty: the command fails and the order stays 1
  };
  const Case cases[] = {
      {"SET ORDER TO 2", "2 QTY\n"},
      {"SET ORDER TO D", "3 D\n"},
      {"SET ORDER TO 'f'", "4 F\n"},
      {"SET ORDER TO TAG qty", "2 QTY\n"},
      {"SET ORDER TO TAG 'qty'", "2 QTY\n"},
      {"SET ORDER TO TAG NAME", "1 NAME\n"},
      {"SET ORDER TO TAG NAME OF other", "5 QTY\n"},
      {"SET ORDER TO TAG name OF OTHER.CDX", "5 QTY\n"},
      {"SET ORDER TO TAG NAME OF typed", "1 NAME\n"},
      {"SET ORDER TO NAME OF other", "5 QTY\n"},
      {"SET ORDER TO 5", "5 QTY\n"},
      {"SET ORDER TO 0", "0 \n"},
      {"SET ORDER TO", "0 \n"},
      {"SET ORDER TO TAG QTY OF other", ""},
      {"SET ORDER TO TAG NAME OF nosuch", ""},
      {"SET ORDER TO TAG nosuch", ""},
      {"SET ORDER TO TAG", ""},
      {"SET ORDER TO TAG NAME OF", ""},
      {"SET ORDER TO 6", ""},
      {"SET ORDER TO 65537", ""},
      {"SET ORDER TO 2 3", ""},
  };
  for (const Case& c : cases) {
    run("SET ORDER TO 1");
    printed = run(c.command, &ok);
    if (c.order[0] != '\0') {
      EXPECT_TRUE(ok) << c.command << ": " << printed;
      EXPECT_EQ(run("? ORDER(), ORDKEY()"), c.order) << c.command;
    } else {
      EXPECT_FALSE(ok) << c.command;
      EXPECT_NE(printed.find("Error"), std::string::npos) << c.command << ": " << printed;
      EXPECT_EQ(run("? ORDER(), ORDKEY()"), "1 NAME\n") << c.command;
    }
  }
}

}  // namespace
}  // namespace qf::test
