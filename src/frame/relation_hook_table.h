// Settling a pending relation before its parent area is used: the prologue's
// R step, and an expression reading a field of a parent area. Relations
// belong to the query layer, which registers its method here
// (query/relations.cpp).
#pragma once

#include <cstdint>

#include "frame/method_table.h"

namespace qf {

// Without a relation layer no relation can be pending: nothing to settle.
inline std::uint16_t QF_CALL noPendingRelation(WORKAREA*) { return 1; }

struct RelationHooks {
  // Repositions the child of the area's pending relation, answering as
  // dbfForceRel does. A named default: the entry has the methods' calling
  // convention, which a lambda does not convert to everywhere.
  std::uint16_t(QF_CALL* forceRelation)(WORKAREA* wa) = noPendingRelation;
};

inline constinit RelationHooks relationHooks{};

}  // namespace qf
