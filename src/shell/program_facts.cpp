/*
 * Steps through the items of a compiled expression block without evaluating them and sums up what
 * they would read. programFacts takes the home area and the body offset from the header, then lets
 * the items add to the facts: fields through fieldOf, numeric literals through literalDecimals,
 * function rows by their name in kTableFunctions. Flags are only raised and decimals only grow, so
 * a walk cut short still gives what was found up to there.
 */
#include "shell/program_facts.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "expr/compiled_program.h"
#include "expr/program_listing.h"
#include "shell/field_access.h"

namespace qf::shell {

namespace {

// Functions whose answer comes from the table of the area they run in.
constexpr std::string_view kTableFunctions[] = {
    "DELETED", "RECNO", "RECCOUNT", "LASTREC", "ALIAS", "ORDER",    "ORDKEY", "INDEXKEY",
    "SELECT",  "EOF",   "BOF",      "FOUND",   "QX_VFGET", "QKEYVAL",
};

bool asksAboutTheTable(std::uint16_t row) {
  std::string_view name = expr::operatorRowName(row);
  return std::find(std::begin(kTableFunctions), std::end(kTableFunctions), name) != std::end(kTableFunctions);
}

// The field an item reads; false when its area has no such field.
bool fieldOf(Shell& shell, std::uint16_t areaNumber, std::uint16_t fieldNumber, FieldInfo& out) {
  WORKAREA* wa = shell.task().workArea(areaNumber);
  if (wa == nullptr || wa->dbfArea == nullptr) return false;
  for (const FieldInfo& field : fieldsOf(shell, wa)) {
    if (field.number != fieldNumber) continue;
    out = field;
    return true;
  }
  return false;
}

}  // namespace

int literalDecimals(double value) {
  char text[400];
  auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (written.ec != std::errc{}) return 0;
  const char* point = static_cast<const char*>(std::memchr(text, '.', static_cast<std::size_t>(written.ptr - text)));
  // 0.1 + 0.2 is written as 0.30000000000000004, which has 17 decimals, and is cut to 15.
  // Infinity, NaN and whole numbers are written without a point and give 0.
  return point == nullptr ? 0 : std::min(15, static_cast<int>(written.ptr - point - 1));
}

ProgramFacts programFacts(Shell& shell, const std::uint8_t* block, std::size_t size) {
  ProgramFacts facts;
  expr::ProgramHeader header;
  if (!expr::decodeHeader(block, size, header)) return facts;
  for (std::size_t at = header.bodyOffset; at < size;) {
    expr::ProgramItem item = expr::decodeItem(block + at, size - at, expr::kEndOfProgram - 1);
    switch (item.form) {
      case expr::ProgramItem::Form::field: {
        // Set before the field is looked up, so a field of the home area counts even when fieldOf
        // cannot find it. The break after a failed lookup leaves the switch only, and the walk
        // goes on.
        if (item.areaNumber == header.areaNumber) facts.readsItsTable = true;
        FieldInfo field{};
        if (!fieldOf(shell, item.areaNumber, item.fieldNumber, field)) break;
        if (item.code == expr::kFieldNumber || item.code == expr::kFieldNumericText) {
          facts.decimals = std::max(facts.decimals, static_cast<int>(field.decimals));
        }
        if (field.type == 'V') facts.readsVariableField = true;
        break;
      }
      case expr::ProgramItem::Form::numericLiteral:
        facts.decimals = std::max(facts.decimals, literalDecimals(expr::literalNumber(item)));
        break;
      case expr::ProgramItem::Form::row:
        if (asksAboutTheTable(item.code)) facts.readsItsTable = true;
        break;
      case expr::ProgramItem::Form::characterLiteral:
        break;
      case expr::ProgramItem::Form::end:
      case expr::ProgramItem::Form::damaged:
        // A damaged item ends the walk just as the end mark does: the caller gets the facts
        // gathered so far, with no sign of which it was.
        return facts;
    }
    at += item.size;
  }
  return facts;
}

}  // namespace qf::shell
