/*
 * Renders a compiled expression block as text without running it. listProgram decodes the header,
 * then steps from item to item by each item's size, adding one line per item until it meets the
 * end item, a damaged item or the end of the given bytes. Names and type letters come from
 * kRowFacts, a reduced copy of the operator table indexed by the same row numbers.
 */
#include "expr/program_listing.h"

#include <cstdio>

#include "expr/compiled_program.h"

namespace qf::expr {

namespace {

// The table's names and types, without its handlers, so that a listing
// links without the evaluator.
struct RowFacts {
  const char* name;
  char result;
  int argumentCount;
  char arguments[3];
};

// Built from the same operator_rows.inc as kOperatorTable but without its terminator row, so
// kRowCount - 1 is the last real row.
constexpr RowFacts kRowFacts[] = {
#define QF_OPERATOR(row, family, name, handler, precedence, result, count, a1, a2, a3, cls) \
  {name, result, count, {a1, a2, a3}},
#include "expr/operator_rows.inc"
#undef QF_OPERATOR
};
constexpr std::uint16_t kRowCount = sizeof kRowFacts / sizeof kRowFacts[0];

// Indexed by a field item's code, which also indexes kRowFacts, so the order here has to match the
// first six operator rows.
const char* const kKindNames[] = {
    "character field", "logical field", "date field as day number",
    "date field as text", "numeric field as number", "numeric field as text",
};

// Control bytes become escapes, so a line feed shows as \x0A and cannot break the line. Other
// bytes, quotes and backslashes included, pass unchanged.
std::string quoted(const std::uint8_t* bytes, std::size_t length) {
  std::string text = "\"";
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = bytes[i];
    if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      text += escape;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text + "\"";
}

// A character result from one character and two numeric arguments reads (C <- C,N,N); without
// arguments only the result letter stands in the brackets.
std::string signature(const RowFacts& facts) {
  std::string text = "(";
  text += facts.result;
  if (facts.argumentCount > 0) {
    text += " <- ";
    for (int i = 0; i < facts.argumentCount; ++i) {
      if (i > 0) text += ',';
      text += facts.arguments[i];
    }
  }
  return text + ")";
}

}  // namespace

const char* operatorRowName(std::uint16_t row) { return row < kRowCount ? kRowFacts[row].name : ""; }

std::vector<std::string> listProgram(const std::uint8_t* block, std::size_t size) {
  std::vector<std::string> lines;
  ProgramHeader header;
  if (!decodeHeader(block, size, header)) {
    lines.push_back("not a compiled expression");
    return lines;
  }
  lines.push_back("source " + quoted(reinterpret_cast<const std::uint8_t*>(header.sourceText), header.sourceSize - 1u));
  lines.push_back("area " + std::to_string(header.areaNumber));
  char line[160];
  // Offsets count from the start of the block, header included. The condition also keeps the
  // unsigned size - at from wrapping.
  for (std::size_t at = header.bodyOffset; at <= size;) {
    ProgramItem item = decodeItem(block + at, size - at, kRowCount - 1);
    switch (item.form) {
      case ProgramItem::Form::end:
        std::snprintf(line, sizeof line, "%4zu  end", at);
        lines.push_back(line);
        return lines;
      case ProgramItem::Form::field:
        std::snprintf(line, sizeof line, "%4zu  field %u of area %u, kind %u: %s (%c)", at,
                      static_cast<unsigned>(item.fieldNumber), static_cast<unsigned>(item.areaNumber),
                      static_cast<unsigned>(item.code), kKindNames[item.code], kRowFacts[item.code].result);
        lines.push_back(line);
        break;
      case ProgramItem::Form::characterLiteral:
        std::snprintf(line, sizeof line, "%4zu  literal C ", at);
        // Only the prefix goes through the fixed buffer; the literal is appended as a string, so a
        // long one is not cut.
        lines.push_back(line + quoted(item.literal, item.literalLength));
        break;
      case ProgramItem::Form::numericLiteral:
        std::snprintf(line, sizeof line, "%4zu  literal N %.15g", at, literalNumber(item));
        lines.push_back(line);
        break;
      case ProgramItem::Form::row: {
        const RowFacts& facts = kRowFacts[item.code];
        std::snprintf(line, sizeof line, "%4zu  row %u %s %s", at, static_cast<unsigned>(item.code), facts.name,
                      signature(facts).c_str());
        lines.push_back(line);
        break;
      }
      case ProgramItem::Form::damaged:
        std::snprintf(line, sizeof line, "%4zu  damaged item (word %u)", at, static_cast<unsigned>(item.code));
        lines.push_back(line);
        // The next item is found through this one's size, so the walk cannot go on past a damaged
        // item.
        return lines;
    }
    at += item.size;
  }
  return lines;
}

}  // namespace qf::expr
