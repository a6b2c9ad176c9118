#include "query/relations.h"

#include "frame/hook_registrar.h"
#include "frame/prologue.h"
#include "frame/relation_hook_table.h"

namespace qf {

bool repositionChild(WORKAREA*, Relation*) { return true; }
void releaseParentRelations(WORKAREA*) {}

extern "C" {

std::uint16_t QF_CALL dbfForceRel(WORKAREA* wa) {
  return runMethod(Slot::dbfForceRel, wa, [&](MethodCall&) {
    Relation* relation = wa->pendingRelation;
    wa->pendingRelation = nullptr;  // keeps the flush from forcing the relation again
    std::uint16_t flushed = dbfFlush(wa);
    wa->pendingRelation = relation;
    return repositionChild(wa, relation) ? flushed : 0;
  });
}

}  // extern "C"

namespace {

// The prologue and the evaluator settle a pending relation of this driver's
// areas through the hook: neither may call up into the relation layer.
const HookRegistrar registrar([] { relationHooks = RelationHooks{.forceRelation = dbfForceRel}; });

}  // namespace

}  // namespace qf
