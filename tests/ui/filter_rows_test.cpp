// The Filter Builder's portable part: the rows its lists show, what choosing
// a row or pressing a button inserts, and the alias list of dbfFilterAlias.
#include <gtest/gtest.h>

#include <cstring>

#include "res/filter_builder_ids.h"
#include "support/driver_fixture.h"
#include "support/table_builder.h"
#include "ui/filter_alias_list.h"
#include "ui/filter_builder_rows.h"
#include "ui/filter_builder_texts.h"

namespace qf::test {
namespace {

using namespace qf::ui;

// The seven comparisons change with the field type: after 'C' they bring an empty pair of quotes
// and set stepBack, so that the caret can go between them. Parentheses, .AND. and .OR. read the
// same after every type tested here.
TEST(FilterBuilderRows, ButtonsInsertTheirOperatorsWithQuotesAfterACharacterField) {
  struct Case {
    int id;
    const char* plain;
    const char* afterCharacter;
    bool stepsBack;  // after a character field, for comparisons
  } cases[] = {
      {QF_ID_EQUAL, " = ", " = ''", true},       {QF_ID_LESS, " < ", " < ''", true},
      {QF_ID_GREATER, " > ", " > ''", true},     {QF_ID_LESS_EQUAL, " <= ", " <= ''", true},
      {QF_ID_GREATER_EQUAL, " >= ", " >= ''", true}, {QF_ID_NOT_EQUAL, " <> ", " <> ''", true},
      {QF_ID_CONTAINED, " $ ", " $ ''", true},   {QF_ID_LEFT_PARENTHESIS, " (", " (", false},
      {QF_ID_RIGHT_PARENTHESIS, ") ", ") ", false}, {QF_ID_AND, " .AND. ", " .AND. ", false},
      {QF_ID_OR, " .OR. ", " .OR. ", false},
  };
  for (const Case& c : cases) {
    // '\0' stands for no known type, as chooseFieldRow gives for a row without a type column; it
    // has to behave like the types that take no quotes.
    for (char type : {'N', 'D', 'L', '\0'}) {
      Insertion plain = buttonInsertion(c.id, type);
      EXPECT_EQ(plain.text, c.plain) << c.id << " " << type;
      EXPECT_FALSE(plain.stepBack) << c.id;
    }
    Insertion quoted = buttonInsertion(c.id, 'C');
    EXPECT_EQ(quoted.text, c.afterCharacter) << c.id;
    EXPECT_EQ(quoted.stepBack, c.stepsBack) << c.id;
  }
  // The negation steps back although it has no quotes: one place back from the end of " (.NOT.  )"
  // is just before the closing parenthesis, where its operand goes.
  Insertion negation = buttonInsertion(QF_ID_NOT, 'C');
  EXPECT_EQ(negation.text, " (.NOT.  )");
  EXPECT_TRUE(negation.stepBack);
  // The lists, the edit box and the other buttons insert nothing through here.
  for (int id : {QF_ID_EXECUTE, QF_ID_COUNT, QF_ID_TEST, QF_ID_FIELD_LIST, QF_ID_EXPRESSION, 2, 0})
    EXPECT_TRUE(buttonInsertion(id, 'C').text.empty()) << id;
}

TEST(FilterBuilderRows, OrderRowsGiveTheirTagAndKey) {
  EXPECT_EQ(orderRow("NAME", "UPPER(NAME)"), "name\tupper(name)");
  EXPECT_EQ(orderRowTag("name\tupper(name)"), "name");
  EXPECT_EQ(orderRowKey("name\tupper(name)"), "upper(name)");
  // A blank separates as a tab does; a row without one is all tag.
  EXPECT_EQ(orderRowTag("age str(age)"), "age");
  // The key starts after the first separator, so blanks further on stay in it: "age\tage + 1"
  // below gives "age + 1", not "age".
  EXPECT_EQ(orderRowKey("age str(age)"), "str(age)");
  EXPECT_EQ(orderRowTag("lonely"), "lonely");
  EXPECT_EQ(orderRowKey("lonely"), "");
  // The flag tells whether the key is a character one: true wraps the tag in QKEYVAL, false
  // inserts the key itself.
  EXPECT_EQ(chooseOrderRow("name\tupper(name)", true).text, "QKEYVAL('name')");
  EXPECT_EQ(chooseOrderRow("age\tage + 1", false).text, "age + 1");
  EXPECT_FALSE(chooseOrderRow("age\tage", false).stepBack);
  Insertion function = chooseFunctionRow("SUBSTR()");
  EXPECT_EQ(function.text, "SUBSTR()");
  EXPECT_TRUE(function.stepBack);
}

TEST(FilterBuilderRows, FieldRowsNameTypeLengthAndDecimals) {
  EXPECT_EQ(fieldRow("PRICE", 'N', 12, 2), "PRICE\tN\t12\t2");
  // A zeroed area has no alias list, so the first column is the field name and the second its
  // type. The name comes back in upper case although the row has it in lower case.
  WORKAREA wa{};
  FieldChoice plain = chooseFieldRow("price\tN\t12\t2", wa);
  EXPECT_EQ(plain.name, "PRICE");
  EXPECT_EQ(plain.type, 'N');
  FieldChoice bare = chooseFieldRow("odd", wa);  // no type column
  EXPECT_EQ(bare.name, "ODD");
  EXPECT_EQ(bare.type, '\0');

  FilterAliasNode alias{};
  std::strcpy(alias.alias, "Cost");
  std::strcpy(alias.fieldName, "price");
  alias.type[0] = 'N';
  alias.length = 12;
  alias.decimals = 2;
  wa.filterAliases = &alias;
  EXPECT_EQ(aliasRow(alias), "Cost\tprice\tN\t12\t2");
  // With an alias list the first column is an alias, and the type sits one column further on. The
  // row says COST and the node Cost, so case must not matter, and the name returned is the
  // field's, not the alias.
  FieldChoice aliased = chooseFieldRow("COST\tprice\tN\t12\t2", wa);
  EXPECT_EQ(aliased.name, "PRICE");
  EXPECT_EQ(aliased.type, 'N');
}

TEST(FilterBuilderTexts, EveryControlHasItsHelpAndEveryFunctionItsRow) {
  EXPECT_EQ(kFunctionRows.size(), 24u);
  for (const FunctionRow& function : kFunctionRows) {
    std::string row = function.row;
    // Guards the substr calls below: size() is unsigned, and size() - 2 on a row of one character
    // would wrap round to a huge position.
    ASSERT_GE(row.size(), 3u);
    EXPECT_EQ(row.substr(row.size() - 2), "()");
    // Each help text starts with the function's name.
    EXPECT_EQ(std::string(function.help).rfind(row.substr(0, row.size() - 2), 0), 0u) << row;
  }
  for (int id : {2, QF_ID_EXECUTE, QF_ID_COUNT, QF_ID_TEST, QF_ID_FIELD_LIST, QF_ID_EXPRESSION, QF_ID_LESS_EQUAL,
                 QF_ID_EQUAL, QF_ID_LESS, QF_ID_CONTAINED, QF_ID_GREATER_EQUAL, QF_ID_LEFT_PARENTHESIS,
                 QF_ID_GREATER, QF_ID_NOT_EQUAL, QF_ID_RIGHT_PARENTHESIS, QF_ID_AND, QF_ID_OR, QF_ID_NOT,
                 QF_ID_ORDER_LIST})
    EXPECT_NE(controlHelpText(id, false), nullptr) << id;
  // The flag says whether the field list shows aliases; its rows then have one more column, so the
  // help differs.
  EXPECT_STRNE(controlHelpText(QF_ID_FIELD_LIST, true), controlHelpText(QF_ID_FIELD_LIST, false));
  EXPECT_EQ(controlHelpText(QF_ID_STATUS_BAR, false), nullptr);
  EXPECT_STREQ(optimizabilityText(7), "Expression cannot be optimized.");
}

class FilterAliasTest : public DriverTest {
 protected:
  WORKAREA* openItems() {
    DbfBuilder().field("CODE", 'C', 6).field("PRICE", 'N', 9, 2).write(path("items.dbf"));
    return openTable("items.dbf");
  }
  // The struct starts zeroed, so a text shorter than its array ends in a null. A text that fills
  // the array gets no terminator from strncpy; the test of such texts fills its arrays by hand.
  static FILTERALIAS aliasOf(const char* alias, const char* field, std::uint16_t number) {
    FILTERALIAS a{};
    std::strncpy(a.alias, alias, sizeof a.alias);
    std::strncpy(a.fieldName, field, sizeof a.fieldName);
    a.fieldNumber = number;
    return a;
  }
};

TEST_F(FilterAliasTest, NodesTakeTheFieldsDescriptorInTheOrderGiven) {
  WORKAREA* wa = openItems();
  ASSERT_NE(wa, nullptr);
  // The second field is registered first, so that list order and table order cannot be confused:
  // Cost must head the list, and its field number 2 becomes index 1.
  FILTERALIAS cost = aliasOf("Cost", "PRICE", 2);
  FILTERALIAS code = aliasOf("Article", "CODE", 1);
  EXPECT_EQ(m().dbfFilterAlias(wa, &cost), 1);
  EXPECT_EQ(m().dbfFilterAlias(wa, &code), 1);
  const FilterAliasNode* first = wa->filterAliases;
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->alias, "Cost");
  EXPECT_STREQ(first->fieldName, "PRICE");
  EXPECT_STREQ(first->type, "N");
  EXPECT_EQ(int{first->length}, 9);
  EXPECT_EQ(int{first->decimals}, 2);
  EXPECT_EQ(int{first->fieldIndex}, 1);
  ASSERT_NE(first->next, nullptr);
  EXPECT_STREQ(first->next->alias, "Article");
  EXPECT_EQ(int{first->next->fieldIndex}, 0);
  EXPECT_EQ(first->next->next, nullptr);
  // The search ignores case but wants the whole alias: "article" finds Article, "Art" finds
  // nothing.
  EXPECT_EQ(findFilterAlias(*wa, "article"), first->next);
  EXPECT_EQ(findFilterAlias(*wa, "Art"), nullptr);
  freeFilterAliases(*wa);
  EXPECT_EQ(wa->filterAliases, nullptr);
}

TEST_F(FilterAliasTest, RefusesFieldsTheTableLacksAndTextsWithoutEnd) {
  WORKAREA* wa = openItems();
  ASSERT_NE(wa, nullptr);
  // With two fields in the table, 0 and 3 are the numbers just outside the valid range 1 to 2.
  FILTERALIAS none = aliasOf("None", "NONE", 0);
  FILTERALIAS beyond = aliasOf("Beyond", "X", 3);
  EXPECT_EQ(m().dbfFilterAlias(wa, &none), 0);
  EXPECT_EQ(m().dbfFilterAlias(wa, &beyond), 0);
  EXPECT_EQ(takeErrorCodes(), (std::vector<std::uint16_t>{1500, 1500}));
  EXPECT_EQ(m().dbfFilterAlias(wa, nullptr), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{3150});
  EXPECT_EQ(wa->filterAliases, nullptr);

  // Names filling their whole fields, no terminator: cut to the node's room.
  FILTERALIAS full{};
  std::memset(full.alias, 'A', sizeof full.alias);
  std::memset(full.fieldName, 'F', sizeof full.fieldName);
  // The number picks the field, not the name: no field is called FFFFFFFFFF, yet number 1 is
  // accepted.
  full.fieldNumber = 1;
  EXPECT_EQ(m().dbfFilterAlias(wa, &full), 1);
  ASSERT_NE(wa->filterAliases, nullptr);
  EXPECT_EQ(std::string(wa->filterAliases->alias), std::string(15, 'A'));
  EXPECT_EQ(std::string(wa->filterAliases->fieldName), std::string(10, 'F'));
  freeFilterAliases(*wa);

  WORKAREA* empty = newArea();
  EXPECT_EQ(m().dbfFilterAlias(empty, &full), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{3200});
}

}  // namespace
}  // namespace qf::test
