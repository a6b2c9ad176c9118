// The query optimiser: a logical expression turned, as far as the area's
// orders answer it, into a bitmap of the records that may satisfy it.
//
// Each comparison of an order's key (the whole key, or the leading field of
// a key joined with `+`) with a constant is a range of that order's keys;
// an order's FOR condition answers itself. `.AND.`, `.OR.` and `.NOT.`
// combine the ranges' bitmaps. The bitmap is exact when every part was
// answered by an order, a superset when some part is left to the records
// (the whole expression is then tested on each record whose bit is set),
// and there is none when nothing bounds the expression (an `.OR.` with a
// side no order answers, the negation of a superset).
//
// Within a conjunction a range that would take many keys is left to the
// records when another part already keeps few: walking 600,000 keys costs
// more than testing the 20,000 records the other part left. The choice
// never changes which records are visible, only how they are found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/prologue.h"

namespace qf::query {

struct QueryBuild {
  std::uint8_t* bitmap = nullptr;  // host memory, bitmapBytes long; null in a test run
  std::int32_t bitmapBytes = 0;
  bool optimisable = false;        // a bitmap bounds the expression
  bool exact = false;              // the bitmap is the expression's answer
  std::vector<std::string> plan;   // one line per part, for a person
};

// Plans (and unless `testOnly`, builds) the bitmap of the compiled logical
// `block` on the call's area. A failure to read an order is reported and
// gives no bitmap.
QueryBuild BuildQueryBitmap(MethodCall& call, const std::uint8_t* block, bool testOnly);

}  // namespace qf::query
