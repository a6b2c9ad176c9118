// `OperatorTable`: the language's vocabulary as one constant table, rows
// generated from operator_rows.inc. Rows are referenced by index everywhere.
#pragma once

#include <cstdint>

#include "expr/builtins.h"

namespace qf::expr {

struct OperatorRow {
  std::uint16_t family;          // typed variants of one name share it
  std::uint16_t nameLength;
  char name[12];
  Handler handler;               // none for the operand kinds
  std::uint16_t precedence;      // binary operators only
  std::uint16_t resultType;
  std::uint16_t argumentCount;
  std::uint16_t argumentTypes[3];
  std::uint16_t operatorClass;
};

enum OperatorClass : std::uint16_t {
  kClassFunction = 0,
  kClassArithmetic = 1,
  kClassComparison = 2,
  kClassConnective = 3,
  kClassLogicalConstant = 4,
  kClassVolatileFunction = 5,    // DATE, TIME, RECCOUNT, LASTREC, ALIAS
};

inline constexpr int kOperatorRows = 147;
inline constexpr std::uint16_t kTerminatorFamily = 0xFFFF;

inline constexpr OperatorRow kOperatorTable[kOperatorRows + 1] = {
#define QF_OPERATOR(row, family, name, handler, precedence, result, count, a1, a2, a3, cls) \
  {family, sizeof(name) - 1, name, handler, precedence, result, count, {a1, a2, a3}, cls},
#include "expr/operator_rows.inc"
#undef QF_OPERATOR
    {kTerminatorFamily, 0, "", nullptr, 0, 0, 0, {0, 0, 0}, 0},
};

// Row ranges and rows the compiler and the functions name.
inline constexpr std::uint16_t kRowFirstConstant = 8;     // .TRUE. to NOT
inline constexpr std::uint16_t kRowLastNegation = 14;
inline constexpr std::uint16_t kRowFirstNegation = 12;
inline constexpr std::uint16_t kRowFirstOperator = 15;
inline constexpr std::uint16_t kRowLastOperator = 65;
inline constexpr std::uint16_t kRowFirstFunction = 66;
inline constexpr std::uint16_t kRowLast = kOperatorRows - 1;
inline constexpr std::uint16_t kRowStr = 88;
inline constexpr std::uint16_t kRowSubstr = 89;
inline constexpr std::uint16_t kRowFieldBytes = 130;      // QX_VFGET
inline constexpr std::uint16_t kRowQkeyval = 133;
inline constexpr std::uint16_t kRowUnaryMinus = 137;

// Families (typed variants of one name share one) the optimiser tells apart.
enum OperatorFamily : std::uint16_t {
  kFamilyNegation = 12,
  kFamilyNotEqual = 19,
  kFamilyGreaterOrEqual = 21,
  kFamilyLessOrEqual = 23,
  kFamilyContains = 70,
  kFamilyExactEqual = 80,
  kFamilyEqual = 82,
  kFamilyGreater = 100,
  kFamilyLess = 110,
  kFamilyOr = 150,
  kFamilyAnd = 160,
  kFamilyUpper = 280,
  kFamilyLower = 418,
  kFamilyFieldBytes = 451,
  kFamilyQkeyval = 460,
};
inline constexpr std::uint16_t kRowConcatenate = 39;

namespace detail {
inline constexpr int kListedRowNumbers[] = {
#define QF_OPERATOR(row, ...) row,
#include "expr/operator_rows.inc"
#undef QF_OPERATOR
};
constexpr bool rowsListedInOrder() {
  int index = 0;
  for (int row : kListedRowNumbers) {
    if (row != index++) return false;
  }
  return index == kOperatorRows;
}
}  // namespace detail
static_assert(detail::rowsListedInOrder(), "operator rows must be listed in row order");

}  // namespace qf::expr
