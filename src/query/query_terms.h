// A query's compiled program read back as a tree of terms, so that the
// optimiser can see which parts compare an order's key with a constant and
// how they combine. The tree keeps each term's bytes in the program (its
// span), which is how a term is matched with an order's compiled key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qf::query {

struct QueryTerm {
  enum class Kind {
    constant,    // a literal, or an expression of literals only
    operand,     // an expression that reads the record (a span of the program)
    comparison,  // two sides compared: children[0] is the left one
    conjunction, // .AND. of the children
    disjunction, // .OR. of the children
    negation,    // .NOT. of children[0]
  };
  Kind kind = Kind::constant;
  std::uint16_t row = 0;       // the operator row of a comparison or of the term's last item
  char type = 0;               // value type letter of the term's result
  std::size_t begin = 0;       // the span: offsets in the program body
  std::size_t end = 0;
  std::vector<int> children;   // indexes into the tree
  std::string qkeyvalTag;      // QKEYVAL('tag'): the operand is that order's key
};

struct QueryTree {
  std::vector<QueryTerm> terms;
  int root = -1;
  const std::uint8_t* body = nullptr;  // the program's items
  std::size_t bodySize = 0;            // up to the end item
};

// Reads the compiled block into a tree; false when the block is damaged or
// holds a form the optimiser does not know (the query is then not
// optimisable). Connectives of one kind are gathered into one term.
bool readQueryTree(const std::uint8_t* block, QueryTree& tree);

}  // namespace qf::query
