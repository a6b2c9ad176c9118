/*
 * Builds the tab-separated rows the list boxes show and, when a row or button is chosen, turns it
 * back into text for the expression box. The rows are the only link between the two halves: the
 * choosing functions parse what the building functions wrote, so a change of column order or
 * separator must be made on both sides. An alias row has one column more than a field row, which
 * is why choosing a field also looks in the area's alias list.
 */
#include "ui/filter_builder_rows.h"

#include <cstring>

#include "platform/platform.h"
#include "res/filter_builder_ids.h"
#include "ui/filter_alias_list.h"

namespace qf::ui {

namespace {

std::string upperCased(std::string_view text) {
  std::string out(text);
  platform::upperText(out.data(), out.size());
  return out;
}

// The row up to its first tab.
std::string_view firstColumn(std::string_view row) { return row.substr(0, row.find('\t')); }

}  // namespace

std::string fieldRow(std::string_view name, char type, int length, int decimals) {
  std::string row(name);
  row += '\t';
  row += type;
  row += '\t' + std::to_string(length) + '\t' + std::to_string(decimals);
  return row;
}

std::string aliasRow(const FilterAliasNode& alias) {
  std::string row(alias.alias, strnlen(alias.alias, sizeof alias.alias));
  row += '\t';
  row += fieldRow(std::string_view(alias.fieldName, strnlen(alias.fieldName, sizeof alias.fieldName)), alias.type[0],
                  alias.length, alias.decimals);
  return row;
}

std::string orderRow(std::string_view tag, std::string_view keyText) {
  std::string row(tag);
  row += '\t';
  row += keyText;
  platform::lowerText(row.data(), row.size());
  return row;
}

FieldChoice chooseFieldRow(std::string_view row, const WORKAREA& wa) {
  FieldChoice choice;
  std::string_view name = firstColumn(row);
  // In "AGE\tN\t3\t0" the name has 3 characters, so row[4] gives N. A row that ends at or before
  // its first tab leaves the type at zero.
  if (name.size() < row.size() && name.size() + 1 < row.size()) choice.type = row[name.size() + 1];
  if (const FilterAliasNode* alias = findFilterAlias(wa, name)) {
    choice.name = upperCased(std::string_view(alias->fieldName, strnlen(alias->fieldName, sizeof alias->fieldName)));
    // An alias row holds the field name in its second column, so the letter read above is wrong
    // for it and the node's type replaces it.
    choice.type = alias->type[0];
  } else {
    choice.name = upperCased(name);
  }
  return choice;
}

std::string_view orderRowTag(std::string_view row) { return row.substr(0, row.find_first_of("\t ")); }

std::string_view orderRowKey(std::string_view row) {
  std::size_t cut = row.find_first_of("\t ");
  // A row without a separator has a tag but no key, hence the empty view.
  return cut == std::string_view::npos ? std::string_view() : row.substr(cut + 1);
}

Insertion chooseOrderRow(std::string_view row, bool characterKey) {
  // The row "name\tupper(last)" gives QKEYVAL('name') for a character key and upper(last)
  // otherwise.
  if (characterKey) return {"QKEYVAL('" + std::string(orderRowTag(row)) + "')", false};
  return {std::string(orderRowKey(row)), false};
}

Insertion chooseFunctionRow(std::string_view row) { return {std::string(row), true}; }

Insertion buttonInsertion(int id, char rememberedType) {
  const char* comparison = nullptr;
  switch (id) {
    case QF_ID_EQUAL: comparison = "="; break;
    case QF_ID_LESS: comparison = "<"; break;
    case QF_ID_GREATER: comparison = ">"; break;
    case QF_ID_LESS_EQUAL: comparison = "<="; break;
    case QF_ID_GREATER_EQUAL: comparison = ">="; break;
    case QF_ID_NOT_EQUAL: comparison = "<>"; break;
    case QF_ID_CONTAINED: comparison = "$"; break;
    case QF_ID_LEFT_PARENTHESIS: return {" (", false};
    case QF_ID_RIGHT_PARENTHESIS: return {") ", false};
    case QF_ID_AND: return {" .AND. ", false};
    case QF_ID_OR: return {" .OR. ", false};
    // Stepping back puts the caret just before the closing parenthesis, where the negated
    // expression goes.
    case QF_ID_NOT: return {" (.NOT.  )", true};
    default: return {};
  }
  std::string text = std::string(" ") + comparison + " ";
  // After a C field the equal button gives " = ''", and one step back from the end lands between
  // the quotes.
  if (rememberedType == 'C') return {text + "''", true};
  return {text, false};
}

}  // namespace qf::ui
