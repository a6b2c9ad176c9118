// Positioning a child area through its relation, and the relations an area
// is the parent of.
#pragma once

#include "frame/records.h"

namespace qf {

// Seeks the child of `relation` to the parent's current key; true when done.
// Relations are not built yet: there is nothing to reposition.
bool repositionChild(WORKAREA* child, Relation* relation);
// Ends every relation in which `parent` is the parent (before a close).
void releaseParentRelations(WORKAREA* parent);

}  // namespace qf
