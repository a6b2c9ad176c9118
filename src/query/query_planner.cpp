/*
 * Walks a parsed logical expression from its root and gives each node an Answer: whether a bitmap
 * bounds it, whether that bitmap is exact, and what fraction of records it should keep. A
 * comparison passes through leafOf, comparisonLeaf and matchOrder to become a key range, which
 * build scans into a bitmap; conjunction, disjunction and negation then merge their children's
 * bitmaps in place. Ownership travels up with the Answer, and a node that merges two bitmaps
 * releases the second. A test run takes the same path with null bitmaps, so `has`, not the
 * pointer, says whether a node was answered.
 */
#include "query/query_planner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "expr/compiled_program.h"
#include "expr/evaluator.h"
#include "expr/host_calls.h"
#include "expr/key_values.h"
#include "expr/operator_table.h"
#include "expr/program_listing.h"
#include "frame/host_memory.h"
#include "index/order_list.h"
#include "index/order_position.h"
#include "query/key_range_scan.h"
#include "query/query_bitmap.h"
#include "query/query_terms.h"
#include "table/records.h"
#include "values/value_conversions.h"

namespace qf::query {

namespace {

using Kind = QueryTerm::Kind;

using namespace expr;  // the operator families
// An order whose options carry this bit is treated like a unique one: matchOrder considers it in
// its second pass, unless the operand names it through qkeyvalTag.
constexpr std::uint8_t kOrderOptionNoQuery = 0x04;

// A range that would read more keys than this many times the records the
// smallest part of a conjunction keeps is left to the records: reading a
// record and testing it (about 1.2 us on a large table, most of it the read)
// costs about as much as reading this many keys (about 16 ns each where a
// leaf's keys are compared, 5 ns where a whole leaf gives its records).
constexpr double kKeysPerRecordTest = 100.0;
// Ranges this small are always read.
constexpr double kAlwaysReadKeys = 1024.0;

// Just the member that `type` selects has meaning. constantOf turns the evaluator's two numeric
// result types into 'N' and 'd', the letters that shown and comparisonLeaf test for.
struct Constant {
  char type = 0;
  std::vector<std::uint8_t> text;  // 'C'
  double number = 0.0;             // 'N', 'd'
  bool truth = false;              // 'L'
};

// One comparison the orders can answer.
struct Leaf {
  OrderTag* order = nullptr;
  KeyRange range;
  double estimate = 1.0;  // fraction of the order's keys
  std::string text;       // the comparison, for the plan
  std::string constant;   // the constant as the plan shows it
};

// Copying an Answer copies the pointer, not the bits, so one copy alone may be released or passed
// on. When `has` is false there is no bitmap; when it is true the bitmap is still null in a test
// run.
struct Answer {
  std::uint8_t* bitmap = nullptr;  // owned while planning
  bool has = false;
  bool exact = false;
  double estimate = 1.0;           // fraction of the records
};

class Planner {
 public:
  Planner(MethodCall& call, const QueryTree& tree, bool testOnly, std::int32_t records, std::int32_t bytes)
      : call_(call), tree_(tree), testOnly_(testOnly), records_(records), bytes_(bytes) {}

  Answer answer(int index);
  std::vector<std::string>& plan() { return plan_; }
  // Clears the pointer in this Answer, but any other copy of it still holds the old address and
  // must not be used afterwards.
  void release(Answer& a) {
    hostRelease(a.bitmap);
    a.bitmap = nullptr;
  }

 private:
  const QueryTerm& term(int index) const { return tree_.terms[static_cast<std::size_t>(index)]; }
  std::optional<Leaf> leafOf(int index);
  std::optional<Leaf> comparisonLeaf(const QueryTerm& operand, std::uint16_t family, const Constant& constant,
                                     bool constantOnLeft);
  bool matchOrder(const QueryTerm& operand, OrderTag*& order, std::uint16_t& length, bool& forCondition);
  bool constantOf(const QueryTerm& t, Constant& out);
  Answer build(const Leaf& leaf);
  Answer conjunction(const QueryTerm& t);
  Answer disjunction(const QueryTerm& t);
  Answer negation(const QueryTerm& t);
  Answer constantAnswer(bool truth);
  std::uint8_t* bitmap();
  std::string render(int index) const;
  std::string describe(const Leaf& leaf) const;

  MethodCall& call_;
  // Held by reference, like the call, so both must outlive the planner.
  const QueryTree& tree_;
  bool testOnly_;
  std::int32_t records_;
  std::int32_t bytes_;
  // Lines are added as parts are settled, not as they are written: in a conjunction the nested
  // parts come first, then its ranges from the smallest estimate up.
  std::vector<std::string> plan_;
};

// A null result has two meanings, a test run or a failed allocation. build and constantAnswer
// check testOnly_ first, so for them null is a failure.
std::uint8_t* Planner::bitmap() {
  if (testOnly_) return nullptr;
  return newBitmap(bytes_);
}

// A constant as a person reads it in the plan.
std::string shown(const Constant& constant) {
  char text[48];
  switch (constant.type) {
    case 'C':
      return "'" + std::string(constant.text.begin(), constant.text.end()) + "'";
    case 'N':
      // Fifteen significant digits print 0.1 as 0.1; seventeen would print 0.10000000000000001.
      std::snprintf(text, sizeof text, "%.15g", constant.number);
      return text;
    case 'd': {
      char date[9] = {};
      if (constant.number == 0.0 || !values::dayNumberToDateText(constant.number, date)) return "a blank date";
      return std::string("the date ") + date;
    }
    case 'L':
      return constant.truth ? ".T." : ".F.";
    default:
      return "?";
  }
}

bool sameBytes(const std::uint8_t* a, std::size_t aSize, const std::uint8_t* b, std::size_t bSize) {
  // The sizes are compared first, so memcmp never reads past the shorter span.
  return aSize == bSize && std::memcmp(a, b, aSize) == 0;
}

// The program body of a compiled block, without its end item.
bool bodyOf(const std::uint8_t* block, const std::uint8_t*& body, std::size_t& size) {
  if (block == nullptr) return false;
  std::size_t total = expr::programSize(block, expr::kProgramCapacity);
  expr::ProgramHeader header;
  if (total == 0 || !expr::decodeHeader(block, total, header)) return false;
  body = block + header.bodyOffset;
  size = total - header.bodyOffset - 2;
  return true;
}

// The width of a span that is a character field, or UPPER or LOWER of one:
// what a key that begins with it holds of it. 0 for anything else.
std::uint16_t leadingWidth(const DbfArea& area, const QueryTree& tree, const QueryTerm& operand) {
  const QueryTerm* t = &operand;
  if (t->kind == Kind::operand && t->row > expr::kNumericLiteral) {
    std::uint16_t family = expr::kOperatorTable[t->row].family;
    if (family != kFamilyUpper && family != kFamilyLower) return 0;
    // The function's argument is the item before it: a field alone.
    if (t->end - t->begin != 8) return 0;
  } else if (t->end - t->begin != 6) {
    return 0;
  }
  const std::uint8_t* item = tree.body + t->begin;
  std::uint16_t kind = expr::readWord(item);
  if (kind != expr::kFieldCharacter) return 0;
  std::uint16_t number = expr::readWord(item + 2);
  // Field numbers count from 1, hence the test for 0 and the `number - 1` below.
  if (number == 0 || number > area.fieldCount) return 0;
  FieldEntry field = area.fieldTable[number - 1];
  return field.length;
}

// Finds the order that can answer for an operand, and how many leading key bytes belong to that
// operand. The out parameters mean something only when it returns true: a controlling order that
// fits but is then passed over has already written to them. The first order that fits is taken,
// with no comparison of costs between orders.
bool Planner::matchOrder(const QueryTerm& operand, OrderTag*& chosen, std::uint16_t& length, bool& forCondition) {
  WORKAREA* wa = call_.wa;
  const DbfArea& area = *call_.area;
  const std::uint8_t* span = tree_.body + operand.begin;
  const std::size_t spanSize = operand.end - operand.begin;
  auto fits = [&](OrderTag& order) -> bool {
    const std::uint8_t* body = nullptr;
    std::size_t size = 0;
    if (order.forCondition != nullptr) {
      // An order with a FOR condition holds keys of some records only: it
      // answers its condition, never a comparison of its key.
      if (!bodyOf(order.forCondition, body, size) || !sameBytes(span, spanSize, body, size)) return false;
      forCondition = true;
      length = 0;
      return true;
    }
    if (!bodyOf(order.keyExpression, body, size)) return false;
    // The match is byte for byte on compiled programs, so a key on UPPER(LAST) answers a
    // comparison of UPPER(LAST) but not one of LAST.
    if (sameBytes(span, spanSize, body, size)) {
      forCondition = false;
      length = order.keyLength;
      return true;
    }
    // A key joined with `+` begins with its left part: a character field
    // (or its upper or lower case) there answers for the key's first bytes.
    if (order.keyType != expr::kKeyCharacter) return false;
    std::uint16_t width = leadingWidth(area, tree_, operand);
    if (width == 0 || width > order.keyLength) return false;
    QueryTree key;
    if (!readQueryTree(order.keyExpression, key)) return false;
    // Goes down through left operands only, because just the leftmost part sits at the start of
    // the key. With the key LAST+FIRST and LAST 20 bytes wide, the root does not match, its first
    // child does, and length becomes 20. FIRST is never reached, as its bytes start in the middle
    // of the key. Any operator other than the concatenation ends the walk.
    for (int at = key.root; at >= 0;) {
      const QueryTerm& t = key.terms[static_cast<std::size_t>(at)];
      if (sameBytes(span, spanSize, key.body + t.begin, t.end - t.begin)) {
        forCondition = false;
        length = width;
        return true;
      }
      if (t.kind != Kind::operand || t.row != kRowConcatenate || t.children.empty()) return false;
      at = t.children.front();
    }
    return false;
  };
  auto tryOrder = [&](OrderTag* order) {
    if (order == nullptr || !fits(*order)) return false;
    chosen = order;
    return true;
  };
  // A named tag settles the choice: its key expression and options are not checked, and if no such
  // order is found the other orders are not tried. The order is also stored in the task, where
  // leafOf, or at the latest BuildQueryBitmap, clears it again.
  if (!operand.qkeyvalTag.empty()) {
    OrderTag* order = index::orderByName(wa, operand.qkeyvalTag.c_str());
    call_.task->qkeyvalOrder = order;
    if (order == nullptr) return false;
    chosen = order;
    forCondition = false;
    length = order->keyLength;
    return true;
  }
  // The controlling order goes first if it is an ordinary one. If it is unique or carries the
  // no-query bit, it has to wait for the second pass below like the others of its kind.
  if (tryOrder(area.controllingOrder) && !chosen->unique && (chosen->options & kOrderOptionNoQuery) == 0) {
    return true;
  }
  const std::uint16_t count = index::openOrderCount(wa);
  for (int pass = 0; pass < 2; ++pass) {
    // The host may allow unique orders, whose keys hold one record of each
    // value, when no other order answers.
    if (pass == 1 && call_.task->uniqueOrdersForQuery == 0) break;
    for (std::uint16_t n = 1; n <= count; ++n) {
      OrderTag* order = index::orderNumbered(wa, n);
      if (order == nullptr) continue;
      // Each order belongs to exactly one pass: ordinary orders to pass 0, unique and no-query
      // ones to pass 1.
      bool special = order->unique || (order->options & kOrderOptionNoQuery) != 0;
      if (special != (pass == 1)) continue;
      if (tryOrder(order)) return true;
    }
  }
  return false;
}

// Works out a constant by wrapping its span in a small program of its own: a 7-byte header, the
// span, then the end word. A 9-byte span therefore puts the end word at offset 16. The span may
// hold a whole constant expression, not just one literal. False means no usable value, and the
// caller then builds no range from it.
bool Planner::constantOf(const QueryTerm& t, Constant& out) {
  // A program of the constant's items alone, run as a key value.
  const std::size_t spanSize = t.end - t.begin;
  std::vector<std::uint8_t> block(7 + spanSize + 2 + expr::kProgramSpare, 0);
  expr::writeWord(block.data(), expr::kCharacterLiteral);
  expr::writeWord(block.data() + 2, 1);
  block[4] = 0;
  expr::writeWord(block.data() + 5, call_.wa->areaNumber);
  std::memcpy(block.data() + 7, tree_.body + t.begin, spanSize);
  expr::writeWord(block.data() + 7 + spanSize, expr::kEndOfProgram);
  TaskContext& task = *call_.task;
  ReportScope quiet;
  const std::uint8_t* result = expr::EvaluateKeyExpression(task, block.data());
  if (result == nullptr) return false;
  out.type = expr::ExpressionResultType(task);
  std::uint16_t length = expr::ExpressionResultLength(task);
  switch (out.type) {
    case expr::kTypeCharacter:
      out.text.assign(result, result + length);
      return true;
    case expr::kTypeNumber:
    case expr::kTypeDayNumber:
      // The result is a plain byte pointer with no promise of alignment, so the number is copied
      // out instead of being read through a cast.
      std::memcpy(&out.number, result, sizeof out.number);
      out.type = out.type == expr::kTypeNumber ? 'N' : 'd';
      // An infinity or NaN is refused here, so no key is ever built from one.
      return std::isfinite(out.number);
    case expr::kTypeLogical: {
      std::int32_t truth = 0;
      std::memcpy(&truth, result, sizeof truth);
      out.truth = truth != 0;
      return true;
    }
    default:
      return false;
  }
}

// Turns "operand compared with constant" into a key range on the order matchOrder picks. No value
// means the comparison is left to the records; a constant that does not suit the chosen order ends
// the attempt, and no second order is looked for.
std::optional<Leaf> Planner::comparisonLeaf(const QueryTerm& operand, std::uint16_t family, const Constant& constant,
                                            bool constantOnLeft) {
  OrderTag* order = nullptr;
  std::uint16_t length = 0;
  bool forCondition = false;
  if (!matchOrder(operand, order, length, forCondition)) return std::nullopt;
  Leaf leaf;
  leaf.order = order;
  leaf.constant = shown(constant);
  KeyRange& range = leaf.range;
  if (forCondition) {
    // The FOR condition compared with a logical constant.
    if (constant.type != expr::kTypeLogical || (family != kFamilyEqual && family != kFamilyExactEqual &&
                                                family != kFamilyNotEqual)) {
      return std::nullopt;
    }
    range.forCondition = true;
    // True asks for the records the order holds. Condition = .T. and condition <> .F. both give
    // true; condition = .F. and condition <> .T. both give false.
    range.forValue = constant.truth == (family != kFamilyNotEqual);
    return leaf;
  }
  std::uint8_t flags = 0;
  switch (family) {
    case kFamilyLess: flags = kRangeLess; break;
    case kFamilyLessOrEqual: flags = kRangeLess | kRangeEqual; break;
    case kFamilyEqual:
    case kFamilyExactEqual: flags = kRangeEqual; break;
    case kFamilyGreater: flags = kRangeGreater; break;
    case kFamilyGreaterOrEqual: flags = kRangeGreater | kRangeEqual; break;
    case kFamilyNotEqual: flags = kRangeLess | kRangeGreater; break;
    case kFamilyContains: flags = kRangeContains; break;
    default: return std::nullopt;
  }
  const std::uint16_t keyType = order->keyType;
  if (keyType == expr::kKeyCharacter) {
    if (constant.type != expr::kTypeCharacter) return std::nullopt;
    std::size_t c = constant.text.size();
    if (flags == kRangeContains) {
      // Only "constant $ key" asks whether the key holds the constant.
      if (!constantOnLeft || c == 0) return std::nullopt;
    } else {
      // Texts compare over the right operand's length; a left operand
      // that is shorter is the smaller. With the key on the left that is
      // a comparison of its first bytes; with the constant on the left only
      // a constant as long as the key part compares the same way.
      if (c > length || (constantOnLeft && c != length)) return std::nullopt;
      // Exact equality also needs equal lengths, so a 5-byte constant against a 10-byte key part
      // matches no key. The leaf still counts as answered, with an empty result, and is not left
      // to the records.
      if (family == kFamilyExactEqual && c != length) range.empty = true;
      // The range is always stated from the key's side, so 'SMITH' < key has to become key >
      // 'SMITH'. The equal bit does not depend on the side and stays.
      if (constantOnLeft) {
        std::uint8_t less = flags & kRangeLess;
        std::uint8_t greater = flags & kRangeGreater;
        flags = static_cast<std::uint8_t>((flags & ~(kRangeLess | kRangeGreater)) | (less ? kRangeGreater : 0) |
                                          (greater ? kRangeLess : 0));
      }
      // From here on length is the number of key bytes to compare. A contains range skips this and
      // keeps the operand's full width as the area to search.
      length = static_cast<std::uint16_t>(c);
    }
    range.constant = constant.text;
    // Works on the constant's bytes in place. leaf.constant was filled earlier, so the plan still
    // shows the text as it was before this step.
    index::toStoredKeyForm(call_, *order, range.constant.data(), static_cast<std::uint16_t>(c));
    // "$" looks in the operand's own bytes: the whole key for a full match,
    // only the leading field's for a prefix match, never in the fields after.
  } else if (keyType == expr::kKeyLogical) {
    // The two flag sets let through, equal and not equal, read the same from both sides, so a
    // constant on the left needs no swap here.
    if (constant.type != expr::kTypeLogical || (flags & kRangeContains) ||
        (flags != kRangeEqual && flags != (kRangeLess | kRangeGreater))) {
      return std::nullopt;
    }
    range.constant.assign(1, constant.truth ? 'T' : 'F');
    length = 1;
  } else if (keyType == expr::kKeyNumber || keyType == expr::kKeyDate || keyType == expr::kKeyInteger) {
    bool numeric = constant.type == 'N' || constant.type == 'd';
    // A date key takes just a date constant, and the number and integer keys just a number; a
    // mixed pair is left to the records.
    if (!numeric || (flags & kRangeContains) || (keyType == expr::kKeyDate) != (constant.type == 'd')) {
      return std::nullopt;
    }
    // Same swap as for texts: 5 < key becomes key > 5.
    if (constantOnLeft) {
      std::uint8_t less = flags & kRangeLess;
      std::uint8_t greater = flags & kRangeGreater;
      flags = static_cast<std::uint8_t>((flags & kRangeEqual) | (less ? kRangeGreater : 0) | (greater ? kRangeLess : 0));
    }
    range.constant.assign(expr::kNumericKeyLength, 0);
    expr::NumberToKey(range.constant.data(), constant.number);
    length = expr::kNumericKeyLength;
  } else {
    return std::nullopt;
  }
  range.flags = flags;
  range.length = length;
  return leaf;
}

// Tries to state one node as a key range without reading it, so that conjunction can weigh several
// ranges before scanning any. One side must be an operand and the other a constant; two operands
// give no leaf.
std::optional<Leaf> Planner::leafOf(int index) {
  const QueryTerm& t = term(index);
  std::optional<Leaf> leaf;
  if (t.kind == Kind::operand && t.type == expr::kTypeLogical) {
    // A bare logical operand is the comparison operand = .T.
    Constant yes;
    yes.type = expr::kTypeLogical;
    yes.truth = true;
    leaf = comparisonLeaf(t, kFamilyEqual, yes, false);
  } else if (t.kind == Kind::comparison && t.children.size() == 2) {
    const QueryTerm& left = term(t.children[0]);
    const QueryTerm& right = term(t.children[1]);
    const std::uint16_t family = expr::kOperatorTable[t.row].family;
    Constant constant;
    if (left.kind == Kind::operand && right.kind == Kind::constant && constantOf(right, constant)) {
      leaf = comparisonLeaf(left, family, constant, false);
    } else if (left.kind == Kind::constant && right.kind == Kind::operand && constantOf(left, constant)) {
      leaf = comparisonLeaf(right, family, constant, true);
    }
  }
  if (!leaf) return leaf;
  call_.task->qkeyvalOrder = nullptr;
  leaf->text = render(index);
  // Has to come after comparisonLeaf has completed the range, since the estimate is made from the
  // order and the finished range together.
  leaf->estimate = estimateRange(call_, *leaf->order, leaf->range);
  return leaf;
}

// Reads the leaf's range into a new bitmap, or in a test run just reports its likely cost. If the
// allocation or the scan fails, the partly filled bitmap is dropped and the part counts as
// unanswered, because missing bits would hide records.
Answer Planner::build(const Leaf& leaf) {
  Answer a;
  a.has = true;
  a.exact = true;
  a.estimate = leaf.estimate;
  std::int64_t keys = 0;
  if (!testOnly_) {
    a.bitmap = bitmap();
    if (a.bitmap == nullptr ||
        !scanRange(call_, *leaf.order, leaf.range, leaf.estimate, a.bitmap, bytes_, records_, keys)) {
      release(a);
      return Answer{};
    }
  }
  char count[48];
  // An estimate of 0.02 over 50,000 records is shown as about 1000 keys.
  if (testOnly_) std::snprintf(count, sizeof count, ", about %.0f keys", leaf.estimate * records_);
  else std::snprintf(count, sizeof count, ", %lld keys read", static_cast<long long>(keys));
  plan_.push_back(describe(leaf) + count);
  return a;
}

// A false constant is still an answer: `has` is true and no bit is set, which lets a conjunction
// shrink to nothing. That case writes no bits at all and so relies on newBitmap handing out
// cleared ones.
Answer Planner::constantAnswer(bool truth) {
  Answer a;
  a.has = true;
  a.exact = true;
  a.estimate = truth ? 1.0 : 0.0;
  if (!testOnly_) {
    a.bitmap = bitmap();
    if (a.bitmap == nullptr) return Answer{};
    if (truth) {
      for (std::int32_t record = 1; record <= records_; ++record) setBit(a.bitmap, record, true);
    }
  }
  return a;
}

// Parts that are not single ranges are answered at once, while ranges are collected and weighed
// first. An unanswered part does not spoil the result; it only makes it a superset, since the
// other parts still bound the records.
Answer Planner::conjunction(const QueryTerm& t) {
  // The parts an order answers as a range are planned together: the
  // smallest is read, the others only where reading costs less than
  // testing the records the smallest keeps.
  std::vector<Leaf> leaves;
  std::vector<Answer> answers;
  bool complete = true;
  for (int child : t.children) {
    if (std::optional<Leaf> leaf = leafOf(child)) {
      leaves.push_back(std::move(*leaf));
      continue;
    }
    Answer a = answer(child);
    if (a.has) answers.push_back(a);
    else complete = false;
  }
  // The conjunction can keep no larger a fraction than its smallest part does, so this is the
  // yardstick for how many records would be left to test.
  double smallest = 1.0;
  for (const Leaf& leaf : leaves) smallest = std::min(smallest, leaf.estimate);
  for (const Answer& a : answers) smallest = std::min(smallest, a.estimate);
  // The sort is stable so that ranges with equal estimates keep their written order, and the plan
  // with them.
  std::stable_sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) { return a.estimate < b.estimate; });
  // With no nested answer to start from, the smallest range is read whatever it costs; otherwise
  // the conjunction could end up with no bitmap.
  bool first = answers.empty();
  for (const Leaf& leaf : leaves) {
    double keys = keysScanned(*leaf.order, leaf.range, leaf.estimate) * records_;
    // With 1,000,000 records and a smallest part of 0.001, about 1000 records remain and the limit
    // is 100,000 keys: a range that reads 50,000 is scanned, one that reads 300,000 is left to the
    // records.
    bool read = first || keys <= kAlwaysReadKeys || keys <= kKeysPerRecordTest * smallest * records_;
    first = false;
    if (!read) {
      char about[64];
      std::snprintf(about, sizeof about, " (about %.0f keys)", keys);
      plan_.push_back(describe(leaf) + about + ": tested on the records the other parts keep");
      complete = false;
      continue;
    }
    Answer a = build(leaf);
    if (a.has) answers.push_back(a);
    else complete = false;
  }
  if (answers.empty()) return Answer{};
  // Takes over the first bitmap; the loop ANDs the others into it and releases each one.
  Answer result = answers.front();
  for (std::size_t i = 1; i < answers.size(); ++i) {
    Answer& other = answers[i];
    if (result.bitmap != nullptr && other.bitmap != nullptr) {
      for (std::int32_t b = 0; b < bytes_; ++b) result.bitmap[b] &= other.bitmap[b];
    }
    result.exact = result.exact && other.exact;
    // The minimum is an upper bound that holds however the parts overlap: 0.1 and 0.3 give 0.1,
    // where a product would assume they are independent.
    result.estimate = std::min(result.estimate, other.estimate);
    release(other);
  }
  result.exact = result.exact && complete;
  return result;
}

// Every side must be answered, whatever its keys cost to read, since a record may qualify through
// any one of them. The first side without an answer ends the work, so later sides are neither
// scanned nor given a plan line.
Answer Planner::disjunction(const QueryTerm& t) {
  Answer result;
  for (std::size_t i = 0; i < t.children.size(); ++i) {
    Answer a = answer(t.children[i]);
    if (!a.has) {
      // One side no order bounds: nothing bounds the whole.
      release(a);
      release(result);
      return Answer{};
    }
    // The first side is adopted as it stands, because `result` starts with no bitmap to merge
    // into.
    if (i == 0) {
      result = a;
      continue;
    }
    if (result.bitmap != nullptr && a.bitmap != nullptr) {
      for (std::int32_t b = 0; b < bytes_; ++b) result.bitmap[b] |= a.bitmap[b];
    }
    result.exact = result.exact && a.exact;
    // Records found on both sides count twice, so the sum is capped: 0.7 and 0.6 give 1.0.
    result.estimate = std::min(1.0, result.estimate + a.estimate);
    release(a);
  }
  return result;
}

// Needs an exact child. If a superset holds records 3, 5 and 9 but only 3 and 5 satisfy the child,
// its complement would lose record 9, which satisfies the negation.
Answer Planner::negation(const QueryTerm& t) {
  if (t.children.size() != 1) return Answer{};
  Answer a = answer(t.children[0]);
  if (!a.has || !a.exact) {
    // The complement of a superset could miss records that qualify.
    if (a.has) plan_.push_back("the negation of a part tested on the records: tested on the records");
    release(a);
    return Answer{};
  }
  if (a.bitmap != nullptr) {
    for (std::int32_t b = 0; b < bytes_; ++b) a.bitmap[b] = static_cast<std::uint8_t>(~a.bitmap[b]);
  }
  a.estimate = 1.0 - a.estimate;
  return a;
}

// Dispatches on the node's kind and recurses through the three combining methods. The caller owns
// the bitmap of the Answer it gets back. A comparison or operand that no order can answer returns
// an empty Answer and leaves a plan line saying so.
Answer Planner::answer(int index) {
  const QueryTerm& t = term(index);
  switch (t.kind) {
    case Kind::conjunction:
      return conjunction(t);
    case Kind::disjunction:
      return disjunction(t);
    case Kind::negation:
      return negation(t);
    case Kind::constant: {
      Constant constant;
      if (t.type == expr::kTypeLogical && constantOf(t, constant)) return constantAnswer(constant.truth);
      return Answer{};
    }
    default:
      break;
  }
  if (t.kind == Kind::comparison && t.children.size() == 2 && term(t.children[0]).kind == Kind::constant &&
      term(t.children[1]).kind == Kind::constant) {
    // A comparison of constants is a constant.
    Constant constant;
    // The whole comparison's span is evaluated, so 1 = 2 becomes the answer .F. without touching
    // an order. If the evaluation fails, control falls through to the line for parts that no order
    // answers.
    if (constantOf(t, constant) && constant.type == expr::kTypeLogical) return constantAnswer(constant.truth);
  }
  if (std::optional<Leaf> leaf = leafOf(index)) return build(*leaf);
  plan_.push_back(render(index) + ": no order answers it; tested on the records");
  return Answer{};
}

std::string Planner::describe(const Leaf& leaf) const {
  std::string name = leaf.order->name;
  const KeyRange& range = leaf.range;
  if (range.forCondition) {
    return leaf.text + ": order " + name + (range.forValue ? ", the records it holds" : ", the records it does not hold");
  }
  if (range.empty) return leaf.text + ": order " + name + ", no key (the lengths differ)";
  const char* words = "keys";
  switch (range.flags) {
    case kRangeLess: words = "keys below"; break;
    case kRangeLess | kRangeEqual: words = "keys up to"; break;
    case kRangeEqual: words = "keys beginning with"; break;
    case kRangeGreater: words = "keys above"; break;
    case kRangeGreater | kRangeEqual: words = "keys from"; break;
    case kRangeLess | kRangeGreater: words = "keys other than"; break;
    case kRangeContains: words = "keys holding"; break;
    default: break;
  }
  // An equal range over the full key width is a match of the whole key; with 5 of 10 bytes
  // compared the wording stays "beginning with".
  if (range.flags == kRangeEqual && range.length == leaf.order->keyLength) words = "keys equal to";
  return leaf.text + ": order " + name + ", " + words + " " + leaf.constant;
}

// Rebuilds readable text from the compiled items, calling itself for the children. The special
// item shapes are tested before the operator table is consulted, because literals and fields carry
// their value in the item itself.
std::string Planner::render(int index) const {
  const QueryTerm& t = term(index);
  const std::uint8_t* item = tree_.body + t.begin;
  if (t.kind == Kind::constant && t.children.empty() && t.row == expr::kCharacterLiteral) {
    // The text carries its own length: a word at offset 2 gives the count and the characters start
    // at offset 4, with no reliance on a terminator.
    return "'" + std::string(reinterpret_cast<const char*>(item + 4), expr::readWord(item + 2)) + "'";
  }
  if (t.kind == Kind::constant && t.row == expr::kNumericLiteral) {
    double value = 0.0;
    std::memcpy(&value, item + 2, sizeof value);
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
  }
  if (t.row <= expr::kFieldNumericText && t.end - t.begin == 6) {
    std::uint16_t number = expr::readWord(item + 2);
    const DbfArea& area = *call_.area;
    if (number >= 1 && number <= area.fieldCount) {
      FieldEntry field = area.fieldTable[number - 1];
      // A name that fills its whole array has no terminator, so the search for one is bounded by
      // the array's size.
      return std::string(field.name, strnlen(field.name, sizeof field.name));
    }
    return "field " + std::to_string(number);
  }
  const expr::OperatorRow& row = expr::kOperatorTable[t.row];
  std::string name = expr::operatorRowName(t.row);
  auto childText = [&](std::size_t i) { return i < t.children.size() ? render(t.children[i]) : std::string("?"); };
  if (t.kind == Kind::conjunction || t.kind == Kind::disjunction) {
    std::string joined;
    for (std::size_t i = 0; i < t.children.size(); ++i) {
      if (i > 0) joined += t.kind == Kind::conjunction ? " .AND. " : " .OR. ";
      joined += childText(i);
    }
    return "(" + joined + ")";
  }
  if (t.kind == Kind::negation) return ".NOT. " + childText(0);
  if (t.kind == Kind::comparison || (row.operatorClass == expr::kClassArithmetic && row.argumentCount == 2)) {
    return childText(0) + " " + name + " " + childText(1);
  }
  if (row.operatorClass == expr::kClassLogicalConstant) return name;
  std::string arguments;
  for (std::size_t i = 0; i < t.children.size(); ++i) arguments += (i > 0 ? ", " : "") + childText(i);
  return name + "(" + arguments + ")";
}

}  // namespace

// Plans the whole expression and passes the finished bitmap to the caller, who then owns it. The
// record count is read once, so all bitmaps of the run have the same size and can be merged byte
// by byte.
QueryBuild BuildQueryBitmap(MethodCall& call, const std::uint8_t* block, bool testOnly) {
  QueryBuild result;
  QueryTree tree;
  call.task->qkeyvalOrder = nullptr;
  if (!readQueryTree(block, tree)) {
    result.plan.push_back("the expression's program is not one the optimizer reads");
    return result;
  }
  const std::int32_t records = table::recordCount(call);
  const std::int32_t bytes = bitmapBytesFor(records);
  Planner planner(call, tree, testOnly, records, bytes);
  // Must be in place before planning starts, so that failedHere covers the reads made while
  // answering.
  ReportScope scope;
  Answer answer = planner.answer(tree.root);
  call.task->qkeyvalOrder = nullptr;
  result.plan = std::move(planner.plan());
  // A reported failure discards even a usable bitmap, since the failed part may have been dropped
  // along the way. The plan lines are kept, and `optimisable` stays false.
  if (scope.failedHere()) {
    planner.release(answer);
    return result;
  }
  result.optimisable = answer.has;
  result.exact = answer.has && answer.exact;
  result.bitmap = answer.bitmap;
  result.bitmapBytes = bytes;
  return result;
}

}  // namespace qf::query
