// Logical constants, negation and the connectives. Both operands of a
// connective are always evaluated.
#include "expr/builtins.h"
#include "expr/function_support.h"

namespace qf::expr {

void logicalTrue(ValueSlot* first, TaskContext& task) { resultLogical(task, *first, 1); }
void logicalFalse(ValueSlot* first, TaskContext& task) { resultLogical(task, *first, 0); }

void negate(ValueSlot* first, TaskContext& task) { resultLogical(task, first[0], slotLogical(first[0]) == 0); }

void logicalOr(ValueSlot* first, TaskContext& task) {
  resultLogical(task, first[0], slotLogical(first[0]) != 0 || slotLogical(first[1]) != 0);
}

void logicalAnd(ValueSlot* first, TaskContext& task) {
  resultLogical(task, first[0], slotLogical(first[0]) != 0 && slotLogical(first[1]) != 0);
}

}  // namespace qf::expr
