// dbfTrans and dbfTransRec: copying records from one work area into another
// along the field pairs the host matched, or importing a text file.
#include <algorithm>
#include <cstring>
#include <vector>

#include "expr/compiler.h"
#include "expr/evaluator.h"
#include "expr/host_calls.h"
#include "frame/host_memory.h"
#include "frame/write_refusal.h"
#include "maintenance/import.h"
#include "maintenance/transfer_fields.h"
#include "maintenance/transfer_progress.h"
#include "query/visibility.h"
#include "table/records.h"

namespace qf::maintenance {

namespace {

// The call's area for `wa`, as the prologue's area check takes it.
bool takeOpenArea(MethodCall& call, WORKAREA* wa) {
  call.wa = wa;
  return checkWorkArea(wa, call);
}

bool refusesWrites(const MethodCall& destination) {
  if (!writesRefused(*destination.area, Slot::dbfAppend)) return false;
  reportError(kReadOnly, nullptr);
  return true;
}

// The FOR condition of a transfer, compiled for the source and evaluated on
// each of its visible records. It is the transfer's own: the source's filter
// (the host's) stays as it was.
class ForCondition {
 public:
  ~ForCondition() { hostRelease(block_); }

  // False after a report: 6800 when the text does not compile, 7800 when it
  // is not logical.
  bool compile(MethodCall& source, const char* text) {
    expr::CurrentAreaGuard current(*source.task);
    source.task->currentArea = source.wa->areaNumber;
    // Compiled over a blank record, as a filter is.
    DbfArea& area = *source.area;
    std::vector<std::uint8_t> saved(area.recordBuffer, area.recordBuffer + area.recordLength);
    std::memset(area.recordBuffer, ' ', area.recordLength);
    int compiled = expr::CompileExpression(*source.task, text, &block_);
    std::memcpy(area.recordBuffer, saved.data(), saved.size());
    if (!compiled) {
      reportCode(kExprEvaluation);
      return false;
    }
    if (expr::ExpressionResultType(*source.task) != expr::kTypeLogical) {
      hostRelease(block_);
      block_ = nullptr;
      reportCode(kExprMustBeLogical);
      return false;
    }
    return true;
  }

  // Whether the source's current (loaded) record passes; `failed` after a
  // report from the evaluation.
  bool holds(MethodCall& source, bool& failed) {
    failed = false;
    if (block_ == nullptr) return true;
    expr::CurrentAreaGuard current(*source.task);
    source.task->currentArea = source.wa->areaNumber;
    const std::uint8_t* result = expr::EvaluateExpression(*source.task, block_);
    if (result == nullptr) {
      failed = true;
      return false;
    }
    std::int32_t truth = 0;
    std::memcpy(&truth, result, sizeof truth);
    return truth != 0;
  }

 private:
  std::uint8_t* block_ = nullptr;
};

int transferRecord(MethodCall& source, MethodCall& destination, const DBTRANSINFO& info) {
  DbfArea& area = *source.area;
  if (!area.recordLoaded && table::readRecord(source, area.recordNumber) <= 0) return 0;
  // The destination is the current area while it is appended to and its
  // memo file written.
  expr::CurrentAreaGuard current(*source.task);
  source.task->currentArea = destination.wa->areaNumber;
  if (dbfAppend(destination.wa, 0) == 0) return 0;
  int pairs = info.pairs != nullptr ? std::max<int>(info.pairCount, 0) : 0;
  bool copied = (info.flags & kTransferWholeRecord) != 0 ? copyWholeRecord(source, destination)
                                                         : copyFieldPairs(source, destination, info.pairs, pairs);
  return copied ? 1 : 0;
}

// One visible record on; false after a report.
bool skipVisible(MethodCall& source) {
  DbfArea& area = *source.area;
  do {
    if (dbfSkip(source.wa, 1) == 0) return false;
  } while (!area.eofFlag && query::visibilityTestsActive(source) && !query::recordVisible(source));
  return true;
}

int transferRecords(MethodCall& source, MethodCall& destination, const DBTRANSINFO& info) {
  ForCondition condition;
  const char* forText = info.forCondition != nullptr ? static_cast<const char*>(info.forCondition->payload.pointer)
                                                     : nullptr;
  if (forText != nullptr && forText[0] != '\0' && !condition.compile(source, forText)) return 0;
  TransferProgress progress(*source.task);
  // The count bounds the walk: records the transfer appends to a source
  // open in another area too are not walked again.
  std::int32_t count = table::recordCount(source);
  if (dbfGoTop(source.wa) == 0) return 0;
  DbfArea& area = *source.area;
  for (std::int32_t i = 1; !area.eofFlag && i <= count; ++i) {
    progress.step(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(count));
    if (!area.recordLoaded && table::readRecord(source, area.recordNumber) <= 0) return 0;
    bool failed = false;
    if (condition.holds(source, failed) && transferRecord(source, destination, info) == 0) return 0;
    if (failed || !skipVisible(source)) return 0;
  }
  progress.finish();
  // The last record goes out now, so that its failure is this call's.
  if (destination.area->recordHot && table::writePending(destination) <= 0) return 0;
  return 1;
}

// The source and destination of a record transfer; false after a report.
bool takeTransferAreas(MethodCall& source, MethodCall& destination, WORKAREA* wa, const DBTRANSINFO& info) {
  if (!takeOpenArea(destination, info.destination) || refusesWrites(destination)) return false;
  if (!takeOpenArea(source, wa)) return false;
  if (source.wa == destination.wa) {
    // Appending to the area being walked would move the walk.
    reportError(kInvalidWorkArea, nullptr);
    return false;
  }
  return true;
}

}  // namespace

}  // namespace qf::maintenance

namespace qf {

extern "C" {

std::uint16_t QF_CALL dbfTrans(WORKAREA* wa, DBTRANSINFO* info) {
  return runMethod(Slot::dbfTrans, wa, [&](MethodCall& call) -> int {
    if (info == nullptr) return 0;
    const bool importing = info->textFile != nullptr &&
                           (info->textKind == kTextDelimited || info->textKind == kTextFixedWidth);
    MethodCall destination{nullptr, nullptr, call.task};
    if (importing) {
      // The area the method is called on takes the file's lines.
      if (!maintenance::takeOpenArea(destination, wa) || maintenance::refusesWrites(destination)) return 0;
      return maintenance::importTextFile(destination, info->textFile, info->textKind);
    }
    if (!maintenance::takeTransferAreas(call, destination, wa, *info)) return 0;
    return maintenance::transferRecords(call, destination, *info);
  });
}

std::uint16_t QF_CALL dbfTransRec(WORKAREA* wa, DBTRANSINFO* info) {
  return runMethod(Slot::dbfTransRec, wa, [&](MethodCall& call) -> int {
    if (info == nullptr) return 0;
    MethodCall destination{nullptr, nullptr, call.task};
    if (!maintenance::takeTransferAreas(call, destination, wa, *info)) return 0;
    return maintenance::transferRecord(call, destination, *info);
  });
}

}  // extern "C"
}  // namespace qf
