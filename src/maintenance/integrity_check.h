// CHECK: the integrity of the current table with its memo file and every
// open order, and REPAIR of what can be mended without guessing.
//
// What is checked: the table header against the file and its field
// descriptors (table_check.h), every memo reference of every record
// (memo_check.h), and each order's pages and its agreement with the table
// (order_check.h). Records are read one by one straight from the table,
// never through navigation, so that a damaged order cannot hide a record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/prologue.h"

namespace qf::maintenance {

enum class ProblemKind : std::uint16_t {
  tableHeader = 1,  // the header or the field descriptors against the file
  memoReference,    // a memo field or a variable field's part in the memo file
  indexPages,       // a page of an index file breaks the format's rules
  orderKeys,        // an order's keys disagree with the table's records
  structuralIndex,  // the table's structural index is missing, damaged or cannot be opened
  stoppedPack,      // a pack was stopped before it finished (its note lies beside the table)
};

enum class Severity : std::uint16_t {
  damage = 1,
  warning,  // readers manage, but other writers' files would differ
};

struct Problem {
  ProblemKind kind = ProblemKind::tableHeader;
  Severity severity = Severity::damage;
  std::string file;        // the file's name without its folder
  std::string tag;         // the order's tag name; empty when no order
  std::uint32_t page = 0;  // the page's position in the index file; 0 when none
  std::int32_t record = 0; // the record it concerns; 0 when none
  std::string text;
  // A warning that a rebuild of the orders mends (a stale unique order).
  bool rebuildMends = false;
};

// "STAFF.CDX tag NAME page 4608: key of record 17 out of order", the parts
// that are empty or 0 left out.
std::string describe(const Problem& problem);

struct CheckReport {
  std::vector<Problem> problems;        // after repair: what is still wrong
  std::vector<std::string> repaired;    // what a repair mended
  std::vector<std::string> unrepaired;  // what a repair left, and why
  // Damage found (warnings are not counted).
  std::size_t damageCount() const;
};

// Checks the call's area; with `repair` mends the header's record count,
// rebuilds the orders when they are damaged, makes a damaged structural
// index again from the tag definitions it still holds (a missing one, whose
// definitions are gone, is struck from the header), then checks again. False after
// a report when the check could not run (a file could not be read, a
// repair's write failed); problems found are not failures.
bool checkIntegrity(MethodCall& call, bool repair, CheckReport& report);

// The same as a method of its own: the area check and the flush first, the
// reports held and delivered once.
bool checkArea(WORKAREA* wa, bool repair, CheckReport& report);

}  // namespace qf::maintenance
