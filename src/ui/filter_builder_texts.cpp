/*
 * Holds the wording the dialog shows, apart from the code that decides when to show it. The
 * function table serves two uses: its first column fills the list and is inserted on choice, and
 * its second is looked up by the position of the selected row. The other controls get their help
 * by identifier, and a null answer tells the dialog to leave the status bar as it is.
 */
#include "ui/filter_builder_texts.h"

#include "res/filter_builder_ids.h"

namespace qf::ui {

// The list box position is used as the index into this table, so both must keep the same order.
// The rows are in alphabetical order, which holds that match even if the list box sorts. Each row
// ends in "()", because the caret is moved back one character after insertion to stand between the
// parentheses. A new row also needs the array size raised here and in the header.
const std::array<FunctionRow, 24> kFunctionRows = {{
    {"ALLTRIM()", "ALLTRIM(CharField) trims leading and trailing spaces"},
    {"AT()", "AT('SearchString', CharField) returns position of search in target"},
    {"CTOD()", "CTOD('string') converts string into date"},
    {"DATE()", "DATE() returns the system date (today)"},
    {"DAY()", "DAY(DateField) returns day as integer"},
    {"DELETED()", "DELETED() returns 1 if deleted and 0 if not"},
    {"DESCEND()", "DESCEND('string') creates descending key from string"},
    {"DTOC()", "DTOC(DateField) converts date to masked string"},
    {"DTOS()", "DTOS(DateField) converts date to CCYYMMDD string format"},
    {"EMPTY()", "EMPTY(AnyField) returns 1 if empty or 0 if not"},
    {"IIF()", "IIF(LogicalExpr, True Result, False Result)"},
    {"LEFT()", "LEFT(CharField, Length) returns leftmost characters"},
    {"LEN()", "LEN(Any Expression) returns length of result"},
    {"MONTH()", "MONTH(DateField) returns month as integer"},
    {"RECNO()", "RECNO() returns current physical record number"},
    {"RIGHT()", "RIGHT(CharField, Length) returns rightmost characters"},
    {"SPACE()", "SPACE(Length) returns empty string with Length spaces"},
    {"STR()", "STR(number, length, decimals) converts number to string"},
    {"SUBSTR()", "SUBSTR(string, start, length) return portion of string"},
    {"TIME()", "TIME() returns system time as HH:MM:SS"},
    {"TRIM()", "TRIM(CharField) trims trailing spaces"},
    {"UPPER()", "UPPER(string) converts string or char field to upper case"},
    {"VAL()", "VAL(string) converts string of numbers to numeric value"},
    {"YEAR()", "YEAR(DateField) returns year as integer"},
}};

const char* controlHelpText(int id, bool withAliases) {
  switch (id) {
    // 2 is the value of IDCANCEL in the Windows headers, the identifier the dialog handles as
    // Cancel.
    case 2: return "Cancel dialog without setting filter";
    case QF_ID_EXECUTE: return "Execute filter and exit";
    case QF_ID_COUNT: return "Count number of items in filter";
    case QF_ID_TEST: return "Test if expression is OK and can be optimized";
    case QF_ID_FIELD_LIST:
      return withAliases ? "List of field alias names available with field name, type, length, and decimals"
                         : "List of field names available with type, length, and decimals";
    // Shared with the status bar's set-up, which shows the same text before any control has been
    // pointed at.
    case QF_ID_EXPRESSION: return kExpressionHelp;
    case QF_ID_LESS_EQUAL: return "less than or equal to";
    case QF_ID_EQUAL: return "equal to";
    case QF_ID_LESS: return "less than";
    case QF_ID_CONTAINED: return "is contained in";
    case QF_ID_GREATER_EQUAL: return "greater than or equal to";
    case QF_ID_LEFT_PARENTHESIS: return "left parenthesis to change eval order";
    case QF_ID_GREATER: return "greater than";
    case QF_ID_NOT_EQUAL: return "not equal to";
    case QF_ID_RIGHT_PARENTHESIS: return "right parenthesis to change eval order";
    case QF_ID_AND: return "logical AND separates two expressions";
    case QF_ID_OR: return "logical OR separates two expressions";
    case QF_ID_NOT: return "logical NOT negates the following expression";
    case QF_ID_ORDER_LIST: return "Tag is index name - indexed on expression";
    // The function list ends here too; its help depends on the selected row and comes from
    // kFunctionRows.
    default: return nullptr;
  }
}

const char* optimizabilityText(int answer) {
  switch (answer) {
    case 2: return "Expression can be fully optimized.";
    case 1: return "Expression can be partially optimized.";
    // Takes 0 and also any answer outside the three expected ones, so the caller has a text to
    // show in every case.
    default: return "Expression cannot be optimized.";
  }
}

}  // namespace qf::ui
