#include "query/relations.h"

#include "expr/compiler.h"
#include "expr/evaluator.h"
#include "expr/host_calls.h"
#include "frame/hook_registrar.h"
#include "frame/host_memory.h"
#include "frame/host_services.h"
#include "frame/prologue.h"
#include "frame/relation_hook_table.h"
#include "query/relation_copies.h"
#include "query/relation_positioning.h"
#include "table/records.h"

namespace qf {

namespace {

// Runs a host relation service with `relation`'s child as the current area.
void callHostForChild(TaskContext& task, std::int32_t(QF_CALL* HostServiceTable::*service)(DBRELINFO*),
                      Relation* relation) {
  expr::CurrentAreaGuard current(task);
  if (relation->child != nullptr) task.currentArea = relation->child->areaNumber;
  (host()->*service)(relation);
}

bool hasOpenTable(const WORKAREA* wa) { return wa->dbfArea != nullptr && isOpenFile(wa->dbfArea->tableFile); }

// The host's notice after a child was synchronised.
constexpr std::int32_t kChildSyncedNotice = 1125;

}  // namespace

void releaseParentRelations(WORKAREA* parent) {
  if (parent == nullptr) return;
  parent->pendingRelation = nullptr;
  if (parent->parentRelations != nullptr) dbfClearRel(parent);
}

extern "C" {

std::uint16_t QF_CALL dbfSetRel(WORKAREA* wa, DBRELINFO* relation) {
  return runMethod(Slot::dbfSetRel, wa, [&](MethodCall& call) -> std::uint16_t {
    const char* text = relation != nullptr && relation->text != nullptr
                           ? static_cast<const char*>(relation->text->payload.pointer)
                           : nullptr;
    // A relation without a child, or one that would lead back to its parent,
    // could only ever settle in circles.
    if (text == nullptr || relation->compiled == nullptr || relation->child == nullptr ||
        query::reachesArea(relation->child, wa)) {
      reportCode(kExprEvaluation);
      return 0;
    }
    std::uint8_t* block = nullptr;
    {
      expr::CurrentAreaGuard current(*call.task);
      call.task->currentArea = wa->areaNumber;
      ReportScope compiling;
      if (!expr::CompileOverBlankRecord(*call.task, *call.area, text, &block)) {
        // A call hands the host its first report only: the compiler's
        // reason goes now, so that 6800 follows it.
        if (compiling.failedHere() && report_state::held) report_state::deliverHeld();
        reportCode(kExprEvaluation);
        return 0;
      }
    }
    relation->compiled->payload.pointer = block;
    Relation* copy = query::makeRelationCopy(*relation, block, text);
    if (copy == nullptr) {
      hostRelease(block);
      relation->compiled->payload.pointer = nullptr;
      return 0;
    }
    query::appendRelation(*wa, copy);
    callHostForChild(*call.task, &HostServiceTable::relationStart, copy);
    return 1;
  });
}

std::uint16_t QF_CALL dbfClearRel(WORKAREA* wa) {
  return runMethod(Slot::dbfClearRel, wa, [&](MethodCall& call) -> std::uint16_t {
    Relation* relation = wa->parentRelations;
    wa->parentRelations = nullptr;
    while (relation != nullptr) {
      Relation* next = relation->next;
      WORKAREA* child = relation->child;
      if (isTaskWorkArea(call.task, child)) {
        // A closed child cannot be positioned any more: it just forgets.
        if (child->pendingRelation == relation && !hasOpenTable(child)) child->pendingRelation = nullptr;
        callHostForChild(*call.task, &HostServiceTable::relationEnd, relation);
        if (child->pendingRelation == relation) child->pendingRelation = nullptr;
      }
      query::releaseRelationCopy(relation);
      relation = next;
    }
    return 1;
  });
}

std::uint16_t QF_CALL dbfChildSync(WORKAREA* wa, DBRELINFO* relation) {
  return runMethod(Slot::dbfChildSync, wa, [&](MethodCall&) -> std::uint16_t {
    if (wa == nullptr) return 0;
    wa->pendingRelation = relation;
    return 1;
  });
}

std::uint16_t QF_CALL dbfChildStart(WORKAREA* wa, DBRELINFO* relation) {
  return runMethod(Slot::dbfChildStart, wa, [&](MethodCall&) -> std::uint16_t {
    if (wa == nullptr) return 0;
    wa->childStartNesting = static_cast<std::uint16_t>(wa->childStartNesting + 1);
    return dbfChildSync(wa, relation);
  });
}

std::uint16_t QF_CALL dbfChildEnd(WORKAREA* wa, DBRELINFO*) {
  return runMethod(Slot::dbfChildEnd, wa, [&](MethodCall&) -> std::uint16_t {
    if (wa == nullptr) return 0;
    if (wa->childStartNesting > 0) wa->childStartNesting = static_cast<std::uint16_t>(wa->childStartNesting - 1);
    return 1;
  });
}

std::uint16_t QF_CALL dbfSyncChildren(WORKAREA* wa) {
  return runMethod(Slot::dbfSyncChildren, wa, [&](MethodCall& call) -> std::uint16_t {
    if (wa == nullptr || call.task == nullptr) return 0;
    for (Relation* relation = wa->parentRelations; relation != nullptr; relation = relation->next) {
      callHostForChild(*call.task, &HostServiceTable::relationSync, relation);
      if (wa->interactive) host()->childSynced(kChildSyncedNotice);
    }
    return 1;
  });
}

std::uint16_t QF_CALL dbfForceRel(WORKAREA* wa) {
  return runMethod(Slot::dbfForceRel, wa, [&](MethodCall& call) -> std::uint16_t {
    Relation* relation = wa->pendingRelation;
    wa->pendingRelation = nullptr;  // keeps the flush from forcing the relation again
    // The pending record write, as the prologue's flush makes it: writing
    // every cached page through is not the business of each move.
    int flushed = table::flushPending(call);
    wa->pendingRelation = relation;
    return query::positionChild(call, relation) && flushed > 0 ? 1 : 0;
  });
}

std::uint16_t QF_CALL dbfRelEval(WORKAREA* wa, DBRELINFO* relation) {
  return runMethod(Slot::dbfRelEval, wa, [&](MethodCall& call) -> std::uint16_t {
    if (!isTaskWorkArea(call.task, wa) || !hasOpenTable(wa) || wa->resultValue == nullptr) return 0;
    VALUE* result = wa->resultValue;
    const std::uint8_t* block = relation != nullptr ? query::compiledRelation(*relation) : nullptr;
    std::uint8_t* value = nullptr;
    if (block != nullptr && (call.area->recordLoaded || table::readRecord(call, call.area->recordNumber) > 0)) {
      expr::CurrentAreaGuard current(*call.task);
      call.task->currentArea = wa->areaNumber;
      value = expr::EvaluateKeyExpression(*call.task, block);
    }
    result->payload.pointer = value;
    if (value == nullptr) {
      result->type = expr::kFailedValueType;
      return 0;
    }
    result->length = expr::ExpressionResultLength(*call.task);
    result->type = expr::ValueTypeOfResult(static_cast<std::uint16_t>(expr::ExpressionResultType(*call.task)),
                                           result->type);
    return 1;
  });
}

}  // extern "C"

namespace {

// The prologue and the evaluator settle a pending relation of this driver's
// areas through the hook: neither may call up into the relation layer.
const HookRegistrar registrar([] { relationHooks = RelationHooks{.forceRelation = dbfForceRel}; });

}  // namespace

}  // namespace qf
