// Positioning a child area through its relation.
#pragma once

#include "frame/records.h"

namespace qf {

// Seeks the child of `relation` to the parent's current key; true when done.
// Relations are not built yet: there is nothing to reposition.
bool repositionChild(WORKAREA* child, Relation* relation);

}  // namespace qf
