// The query optimiser's plan as the host reaches it: an exported entry
// beside the method table, for a host (the shell's TEST QUERY) that shows a
// user how a query would run. The method table's dbfTestQuery answers only
// how far a query is optimisable; this also says why.
#pragma once

#include <cstdint>

#include "frame/call.h"
#include "frame/records.h"

// Explains how `expression` would run on the area, or with a null
// `expression` how the area's query set now runs. Writes lines ending in
// '\n' into `out` (at most `size` bytes with the NUL; longer text is cut):
// first one of "fully optimized", "partially optimized" or "cannot be
// optimized", then one line per comparison: the order and key range that
// answer it, or that the records are tested for it; for a set query the
// bitmap's record count. Answers as dbfTestQuery: 2 fully, 1 partially, 0
// not optimisable or when the text does not compile (reported as there).
extern "C" QF_EXPORT std::uint16_t QF_CALL qorfoxExplainQuery(qf::WORKAREA* wa, const char* expression, char* out,
                                                              std::uint32_t size);
