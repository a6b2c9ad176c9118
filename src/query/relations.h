// Relations from a parent area to its child areas: the driver's copies on the
// parent, the child's pending relation and its settling, and the methods the
// host runs the relation graph with.
#pragma once

#include "frame/records.h"

namespace qf {

// Ends every relation in which `parent` is the parent, and forgets a
// relation still pending on it as a child (before a close).
void releaseParentRelations(WORKAREA* parent);

}  // namespace qf
