/*
 * Turns a compiled program, in which operands come before the item that uses them, into a tree in
 * one forward pass. A stack holds the indexes of terms still waiting for a consumer; each operator
 * pops its arguments and pushes its own index, so children sit before their parents in the term
 * list. Spans are offsets into the caller's block, which is pointed at, not copied, and must
 * outlive the tree.
 */
#include "query/query_terms.h"

#include "expr/compiled_program.h"
#include "expr/operator_table.h"

namespace qf::query {

namespace {

using Kind = QueryTerm::Kind;

using expr::kFamilyAnd;
using expr::kFamilyFieldBytes;  // with QKEYVAL: more than their arguments, never folded
using expr::kFamilyNegation;
using expr::kFamilyOr;
using expr::kFamilyQkeyval;
constexpr std::size_t kMostTerms = 4096;

char typeOfRow(std::uint16_t row) { return static_cast<char>(expr::kOperatorTable[row].resultType); }

// A connective's operands, with operands of the same connective taken in.
void gather(QueryTree& tree, QueryTerm& into, int child) {
  // One level is enough, since an operand of the same kind was itself flattened when it was built.
  // For a .AND. b .AND. c the terms are a=0, b=1, first AND=2, c=3, and the outer AND gets
  // children 0, 1, 3. Term 2 stays in the list, but this parent doesn't point to it.
  const QueryTerm& term = tree.terms[static_cast<std::size_t>(child)];
  if (term.kind == into.kind && (into.kind == Kind::conjunction || into.kind == Kind::disjunction)) {
    for (int grandchild : term.children) into.children.push_back(grandchild);
  } else {
    into.children.push_back(child);
  }
}

}  // namespace

bool readQueryTree(const std::uint8_t* block, QueryTree& tree) {
  expr::ProgramHeader header;
  const std::size_t size = expr::programSize(block, expr::kProgramCapacity);
  if (size == 0 || !expr::decodeHeader(block, size, header)) return false;
  tree = QueryTree{};
  tree.body = block + header.bodyOffset;
  tree.bodySize = size - header.bodyOffset - 2;
  std::vector<int> stack;
  for (std::size_t at = 0; at < tree.bodySize;) {
    // The limit passed on includes the two bytes that bodySize leaves out; an end item met before
    // them means a damaged program.
    expr::ProgramItem item = expr::decodeItem(tree.body + at, tree.bodySize + 2 - at, expr::kRowLast);
    if (item.form == expr::ProgramItem::Form::damaged || item.form == expr::ProgramItem::Form::end) return false;
    if (tree.terms.size() >= kMostTerms) return false;
    QueryTerm term;
    term.begin = at;
    term.end = at + item.size;
    term.row = item.code;
    switch (item.form) {
      case expr::ProgramItem::Form::field:
        term.kind = Kind::operand;
        term.type = typeOfRow(item.code);
        break;
      case expr::ProgramItem::Form::characterLiteral:
        term.kind = Kind::constant;
        term.type = 'C';
        break;
      case expr::ProgramItem::Form::numericLiteral:
        term.kind = Kind::constant;
        term.type = 'N';
        break;
      default: {
        const expr::OperatorRow& row = expr::kOperatorTable[item.code];
        const std::size_t count = row.argumentCount;
        if (stack.size() < count) return false;
        std::vector<int> operands(stack.end() - static_cast<std::ptrdiff_t>(count), stack.end());
        stack.resize(stack.size() - count);
        // Operand bytes lie directly before their operator, so the span starts where the first
        // operand starts: operands at 0-4 and 4-8 with an operator at 8-10 give 0-10. An item
        // without arguments keeps its own start.
        if (!operands.empty()) term.begin = tree.terms[static_cast<std::size_t>(operands.front())].begin;
        term.type = typeOfRow(item.code);
        auto operandTerm = [&](int i) -> const QueryTerm& { return tree.terms[static_cast<std::size_t>(operands[i])]; };
        if (row.operatorClass == expr::kClassLogicalConstant) {
          term.kind = Kind::constant;
        } else if (row.operatorClass == expr::kClassConnective) {
          // Operand serves here as the mark of an unknown connective, which is refused just below.
          term.kind = row.family == kFamilyNegation ? Kind::negation
                      : row.family == kFamilyOr     ? Kind::disjunction
                      : row.family == kFamilyAnd    ? Kind::conjunction
                                                    : Kind::operand;
          if (term.kind == Kind::operand) return false;
          for (int operand : operands) gather(tree, term, operand);
        } else if (row.operatorClass == expr::kClassComparison) {
          term.kind = Kind::comparison;
          term.children = operands;
        } else if (row.family == kFamilyQkeyval && count == 1 && operandTerm(0).kind == Kind::constant &&
                   operandTerm(0).row == expr::kCharacterLiteral) {
          // The key of the named order, compared as that order's key.
          const QueryTerm& name = operandTerm(0);
          // The text length is the word at offset 2 and the characters follow at 4. The term gets
          // no children, so the tag alone identifies the order.
          const std::uint8_t* literal = tree.body + name.begin;
          term.kind = Kind::operand;
          term.qkeyvalTag.assign(reinterpret_cast<const char*>(literal + 4), expr::readWord(literal + 2));
        } else {
          // Without arguments, only a volatile function counts as constant; with arguments, all of
          // them must be constant.
          bool allConstant = count > 0 || row.operatorClass == expr::kClassVolatileFunction;
          for (std::size_t i = 0; i < count; ++i) allConstant = allConstant && operandTerm(static_cast<int>(i)).kind == Kind::constant;
          if (row.family == kFamilyFieldBytes || row.family == kFamilyQkeyval) allConstant = false;
          term.kind = allConstant ? Kind::constant : Kind::operand;
          term.children = operands;
        }
      }
    }
    stack.push_back(static_cast<int>(tree.terms.size()));
    tree.terms.push_back(std::move(term));
    at += item.size;
  }
  // A whole expression leaves exactly one term. An empty body or leftover operands fail here, with
  // root still -1.
  if (stack.size() != 1) return false;
  tree.root = stack.front();
  return true;
}

}  // namespace qf::query
