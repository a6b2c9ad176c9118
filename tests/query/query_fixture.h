// Filters, locate and queries called as a host calls them, and the records
// a host sees through them: the visible walk (go top or bottom, then the
// filtered skip), the count, and a plain evaluation of an expression on
// every record to compare them with.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/driver_fixture.h"

namespace qf::test {

class QueryTest : public DriverTest {
 protected:
  void TearDown() override;

  std::uint16_t setFilter(WORKAREA* wa, const std::string& text);
  std::uint16_t setQuery(WORKAREA* wa, const std::string& text) { return m().dbfSetQuery(wa, text.c_str()); }
  std::uint16_t testQuery(WORKAREA* wa, const std::string& text) { return m().dbfTestQuery(wa, text.c_str()); }
  // dbfFilterText into a buffer that starts empty.
  std::string filterText(WORKAREA* wa);
  // dbfQueryCount with the request flag; -1 when the call failed.
  std::int32_t queryCount(WORKAREA* wa, bool asSeen = true);

  // The records visible walking from the top with the filtered skip (or
  // from the bottom backwards; then in the order met, last first). A walk
  // that runs past `limit` records stops, and the test fails.
  std::vector<std::int32_t> visibleForward(WORKAREA* wa, std::size_t limit);
  std::vector<std::int32_t> visibleBackward(WORKAREA* wa, std::size_t limit, bool fromEnd = false);

  // The records 1 to the record count on which `expression` is true, by
  // compiling it once and evaluating it on each record in turn. The area's
  // position is lost.
  std::set<std::int32_t> plainlySelected(WORKAREA* wa, const std::string& expression);
  // The expression's truth on the current record; fails the test on an error.
  bool holdsHere(WORKAREA* wa, const void* block, const std::string& what);

  // The field's bytes put as text (every field type takes its stored text).
  std::uint16_t putText(WORKAREA* wa, std::uint16_t field, const std::string& text);
  std::uint16_t setQueryBit(WORKAREA* wa, std::int32_t record, bool set);
  // The optimiser's plan of `expression` in words (null: of the query set).
  std::string explain(WORKAREA* wa, const char* expression);
};

}  // namespace qf::test
