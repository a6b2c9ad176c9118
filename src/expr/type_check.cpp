#include "expr/type_check.h"

#include "expr/compiled_program.h"
#include "expr/operator_table.h"
#include "frame/errors.h"

namespace qf::expr {

namespace {

// Values waiting for their operator; the evaluator holds as many.
constexpr int kTypeStackEntries = 18;
constexpr std::uint16_t kNotAnOperand = 0xFFFF;

struct TypeEntry {
  std::uint16_t type;
  std::uint16_t operandKind;   // kind of the operand item that produced it
  std::size_t position;        // of that item in the body
};

// The argument can be taken by a variant that wants `wanted`: exactly, or
// as a raw field form the evaluator can read converted.
bool convertible(const TypeEntry& argument, std::uint16_t wanted) {
  return (wanted == kTypeNumber && argument.operandKind == kFieldNumericText) ||
         (wanted == kTypeDayNumber && argument.operandKind == kFieldDateText);
}

bool acceptable(const OperatorRow& row, const TypeEntry* arguments) {
  for (int i = 0; i < row.argumentCount; ++i) {
    if (arguments[i].type != row.argumentTypes[i] && !convertible(arguments[i], row.argumentTypes[i])) return false;
  }
  return true;
}

}  // namespace

std::uint16_t typeCheckBody(std::uint8_t* body, std::size_t length) {
  TypeEntry stack[kTypeStackEntries];
  int depth = 0;
  auto push = [&](TypeEntry entry) {
    if (depth == kTypeStackEntries) {
      reportCode(kExprTooManyParameters);
      return false;
    }
    stack[depth++] = entry;
    return true;
  };

  for (std::size_t at = 0;;) {
    ProgramItem item = decodeItem(body + at, length - at, kRowLast);
    switch (item.form) {
      case ProgramItem::Form::end:
        if (depth != 1) {
          reportCode(kExprType);
          return 0;
        }
        return stack[0].type;
      case ProgramItem::Form::field:
      case ProgramItem::Form::characterLiteral:
      case ProgramItem::Form::numericLiteral:
        if (!push({kOperatorTable[item.code].resultType, item.code, at})) return 0;
        break;
      case ProgramItem::Form::row: {
        const std::uint16_t emitted = item.code;
        const int count = kOperatorTable[emitted].argumentCount;
        if (depth < count) {
          reportCode(kExprType);
          return 0;
        }
        const TypeEntry* arguments = stack + depth - count;
        // The variants of one name stand next to each other; the first that
        // takes the arguments wins.
        int chosen = kOperatorRows;
        for (int row = emitted; kOperatorTable[row].family == kOperatorTable[emitted].family; ++row) {
          if (acceptable(kOperatorTable[row], arguments)) {
            chosen = row;
            break;
          }
        }
        if (chosen == kOperatorRows) {
          reportCode(kExprParameterTypes);
          return 0;
        }
        const OperatorRow& row = kOperatorTable[chosen];
        for (int i = 0; i < count; ++i) {
          if (arguments[i].type == row.argumentTypes[i]) continue;
          std::uint8_t* operand = body + arguments[i].position;
          writeWord(operand, arguments[i].operandKind == kFieldDateText ? kFieldDayNumber : kFieldNumber);
        }
        writeWord(body + at, static_cast<std::uint16_t>(chosen));
        depth -= count;
        if (!push({row.resultType, kNotAnOperand, at})) return 0;
        break;
      }
      case ProgramItem::Form::damaged:
        reportCode(kExprType);
        return 0;
    }
    at += item.size;
  }
}

}  // namespace qf::expr
