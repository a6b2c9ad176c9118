// Rows of the Filter Builder's lists and what choosing one inserts into the
// expression. Pure text work, apart from the windows that show it.
#pragma once

#include <string>
#include <string_view>

#include "frame/records.h"

namespace qf::ui {

// An insertion into the expression box: the text replaces the selection,
// then the caret steps back one character when asked.
struct Insertion {
  std::string text;
  bool stepBack = false;
};

// "name\ttype\tlength\tdecimals", and with an alias in front of it.
std::string fieldRow(std::string_view name, char type, int length, int decimals);
std::string aliasRow(const FilterAliasNode& alias);
// "tag\tkey expression", lower-cased.
std::string orderRow(std::string_view tag, std::string_view keyText);

// A field row chosen: the name (an alias's field name when the row names an
// alias of `wa`), upper-cased, and the field's type letter.
struct FieldChoice {
  std::string name;
  char type = '\0';
};
FieldChoice chooseFieldRow(std::string_view row, const WORKAREA& wa);

// The tag name of an order row (cut at the first tab or blank) and the rest.
std::string_view orderRowTag(std::string_view row);
std::string_view orderRowKey(std::string_view row);
// An order row chosen: a QKEYVAL call for a character key, else its key text.
Insertion chooseOrderRow(std::string_view row, bool characterKey);

// A function row chosen: the row, with the caret between its parentheses.
Insertion chooseFunctionRow(std::string_view row);

// What an operator or joiner button inserts; the caret lands between two
// quotes after a comparison when the field last chosen is of type C. An
// empty text for other ids.
Insertion buttonInsertion(int id, char rememberedType);

}  // namespace qf::ui
