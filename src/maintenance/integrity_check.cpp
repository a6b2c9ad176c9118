/*
 * Checks the current table, its memo references and its orders, optionally mends what it can, and
 * passes the results to a caller's sink. The exported entry calls checkArea, which runs
 * checkIntegrity inside the method frame. There findProblems gathers Findings, repair acts on
 * them, and a second findProblems replaces them if anything was mended, so the report's problems
 * describe the state afterwards. False along this path means that a step could not run, not that
 * damage was found.
 */
#include "maintenance/integrity_check.h"

#include <algorithm>
#include <initializer_list>

#include "file/file_names.h"
#include "frame/check_entry.h"
#include "frame/errors.h"
#include "frame/method_table.h"
#include "frame/write_refusal.h"
#include "maintenance/structural_repair.h"
#include "maintenance/memo_check.h"
#include "maintenance/order_check.h"
#include "maintenance/pack.h"
#include "maintenance/record_walk.h"
#include "maintenance/table_check.h"
#include "table/dbf_header.h"
#include "table/records.h"

namespace qf::maintenance {

namespace {

struct Findings {
  TableShape shape;
  std::vector<Problem> problems;
};

// The header comes first because its failure leaves nothing to go on with. Memo references are
// collected during a single walk over the records, and the orders are checked last against the
// same record count. Each check appends to the one problem list.
bool findProblems(MethodCall& call, Findings& found) {
  DbfArea& area = *call.area;
  char name[file::kPathCapacity];
  file::namePart(name, area.tablePath, false, true);
  if (!checkTableHeader(call, name, found.shape, found.problems)) return false;
  // What a stopped pack left explains much of what follows; PACK finishes it.
  if (std::string stopped = describeStoppedPack(area); !stopped.empty()) {
    found.problems.push_back({ProblemKind::stoppedPack, Severity::damage, name, "", 0, 0, stopped});
  }
  // The records the driver reads: those the file holds whole.
  table::setCachedRecordCount(area, -1);
  const std::int32_t records = table::recordCount(call);
  MemoReferenceCheck memo(call, found.problems);
  if (!forEachRecord(call, records, [&](std::int32_t record) {
        memo.checkRecord(record);
        // The walk goes on whatever checkRecord found, so one bad record does not hide those after
        // it.
        return true;
      })) {
    return false;
  }
  memo.finish();
  findStructuralIndexProblem(call, found.problems);
  return checkOrders(call, records, found.problems);
}

// A warning of the same kind does not match. A stale unique order, being a warning, therefore
// reaches ordersDamaged only through rebuildMends.
bool isKind(const Problem& problem, ProblemKind kind) {
  return problem.severity == Severity::damage && problem.kind == kind;
}

bool anyOf(const Findings& found, std::initializer_list<ProblemKind> kinds) {
  return std::any_of(found.problems.begin(), found.problems.end(), [&](const Problem& problem) {
    return std::any_of(kinds.begin(), kinds.end(), [&](ProblemKind kind) { return isKind(problem, kind); });
  });
}

// Compares the counts themselves, because a tableHeader problem may concern something else that
// repair cannot mend. A stored 12 against 10 whole records is wrong, and so is 8 against 10.
bool countIsWrong(const Findings& found) { return found.shape.storedCount != found.shape.wholeRecords; }

// Damage, or a warning a rebuild mends (a stale unique order).
bool ordersDamaged(const Findings& found) {
  return anyOf(found, {ProblemKind::indexPages, ProblemKind::orderKeys}) ||
         std::any_of(found.problems.begin(), found.problems.end(), [](const Problem& p) { return p.rebuildMends; });
}

// Mends the header count and the orders. False after a report; `blocked`
// when there was something to mend but the area may not be written.
bool repair(MethodCall& call, const Findings& found, CheckReport& report, bool& blocked) {
  DbfArea& area = *call.area;
  blocked = false;
  const bool structural = anyOf(found, {ProblemKind::structuralIndex});
  if (!countIsWrong(found) && !ordersDamaged(found) && !structural) return true;
  // Being blocked is not a failure: true lets the caller go on and report the problems it found.
  if (area.readOnly || area.shared) {
    blocked = true;
    report.unrepaired.push_back("nothing repaired: a repair needs the table opened exclusively, not read-only");
    return true;
  }
  // The count is mended before anything is built from the records, and the rebuild runs last,
  // after the structural index has been dealt with. Every choice here rests on the findings made
  // before the repair; only the second check sees its effect.
  if (countIsWrong(found)) {
    if (!repairRecordCount(call, found.shape)) return false;
    report.repaired.push_back("header record count set to the " + std::to_string(found.shape.wholeRecords) +
                              " whole records in the file (was " +
                              std::to_string(static_cast<std::uint32_t>(found.shape.storedCount)) + ")");
  }
  if (structural && !repairStructuralIndex(call, report)) return false;
  if (ordersDamaged(found)) {
    if (dbfOrderListRebuild(call.wa) == 0) return false;
    report.repaired.push_back("orders rebuilt from the table");
  }
  return true;
}

// What a repair leaves, said once for each kind of damage still there.
void sayWhatRemains(const Findings& found, bool blocked, CheckReport& report) {
  // Said even when the repair was blocked, since exclusive access would not mend these either. The
  // remaining lines would only repeat the blocked message, or speak of a rebuild that never ran.
  if (anyOf(found, {ProblemKind::memoReference})) {
    report.unrepaired.push_back(
        "memo references: which record owns a shared or lost block cannot be known; the values stay as they are");
  }
  if (blocked) return;
  // A wrong count has been corrected by now, so header damage still found is of another sort.
  if (anyOf(found, {ProblemKind::tableHeader})) {
    report.unrepaired.push_back("table header: only a wrong record count is repaired");
  }
  if (ordersDamaged(found)) report.unrepaired.push_back("orders: still damaged after the rebuild");
  if (anyOf(found, {ProblemKind::structuralIndex})) {
    report.unrepaired.push_back("structural index: still not open after the repair");
  }
  if (anyOf(found, {ProblemKind::stoppedPack})) report.unrepaired.push_back("stopped pack: PACK finishes it");
}

}  // namespace

std::string describe(const Problem& problem) {
  std::string line = problem.file;
  if (!problem.tag.empty()) line += " tag " + problem.tag;
  if (problem.page != 0) line += " page " + std::to_string(problem.page);
  return line + ": " + problem.text;
}

std::size_t CheckReport::damageCount() const {
  return static_cast<std::size_t>(std::count_if(problems.begin(), problems.end(),
                                                [](const Problem& p) { return p.severity == Severity::damage; }));
}

bool checkIntegrity(MethodCall& call, bool repairing, CheckReport& report) {
  report = CheckReport{};
  DbfArea& area = *call.area;
  // Taken before the walk moves through the table. At end of file 0 stands for "no record", which
  // the last step turns into goEnd.
  const std::int32_t position = area.eofFlag ? 0 : area.recordNumber;
  Findings found;
  bool ran = findProblems(call, found);
  if (ran && repairing) {
    bool blocked = false;
    ran = repair(call, found, report, blocked);
    // If nothing was mended the first findings still hold and a second walk is spared. Findings
    // must start empty, or the old problems would be listed beside the new ones.
    if (ran && !report.repaired.empty()) {
      found = Findings{};
      ran = findProblems(call, found);
    }
    if (ran) sayWhatRemains(found, blocked, report);
  }
  // Done even when a step failed, so the report keeps what was found up to then. It must follow
  // sayWhatRemains, which still reads the list.
  report.problems = std::move(found.problems);
  // The walk read every record into the buffer: the area goes back to its own.
  if (position > 0) table::goRecord(call, position);
  else table::goEnd(call);
  return ran;
}

bool checkArea(WORKAREA* wa, bool repairing, CheckReport& report) {
  // The steps of the order rebuild, which a repair runs: the area check and the flush.
  return runMethod(Slot::dbfOrderListRebuild, wa,
                   [&](MethodCall& call) -> std::uint16_t { return checkIntegrity(call, repairing, report) ? 1 : 0; }) != 0;
}

}  // namespace qf::maintenance

namespace {

// With a problem, the fields come from it and the line is composed by describe; without one, text
// serves as both. The pointers in out refer to strings of this call and its caller, so the sink
// must copy whatever it wants to keep.
void sendLine(qf::CheckLineSink sink, void* context, qf::CheckLineKind kind, const qf::maintenance::Problem* problem,
              const std::string& text) {
  using qf::maintenance::describe;
  const std::string line = problem != nullptr ? describe(*problem) : text;
  qf::CheckLine out{};
  out.kind = kind;
  out.problemKind = problem != nullptr ? static_cast<std::uint16_t>(problem->kind) : 0;
  out.file = problem != nullptr ? problem->file.c_str() : "";
  out.tag = problem != nullptr ? problem->tag.c_str() : "";
  out.page = problem != nullptr ? problem->page : 0;
  out.record = problem != nullptr ? problem->record : 0;
  out.text = problem != nullptr ? problem->text.c_str() : text.c_str();
  out.line = line.c_str();
  sink(context, &out);
}

}  // namespace

// Returns 1 when the check ran, even if it found damage, and 0 when it could not. The sink gets
// problems first, then what was repaired, then what was left.
extern "C" QF_EXPORT std::uint16_t QF_CALL qorfoxCheckArea(qf::WORKAREA* wa, std::uint16_t repair, qf::CheckLineSink sink,
                                                           void* context) {
  using namespace qf::maintenance;
  CheckReport report;
  if (!checkArea(wa, repair != 0, report)) return 0;
  // Without a sink the check and any repair have still been carried out; only the lines are not
  // delivered.
  if (sink == nullptr) return 1;
  // Composing lines allocates memory. Running out turns the result into 0 instead of an exception
  // crossing the C interface, but lines already sent stay sent and a finished repair stays done.
  try {
    for (const Problem& problem : report.problems) {
      sendLine(sink, context, problem.severity == Severity::damage ? qf::kCheckProblem : qf::kCheckWarning, &problem,
               "");
    }
    for (const std::string& text : report.repaired) sendLine(sink, context, qf::kCheckRepaired, nullptr, text);
    for (const std::string& text : report.unrepaired) sendLine(sink, context, qf::kCheckUnrepaired, nullptr, text);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}
