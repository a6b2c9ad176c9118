// Positioning a child area through the relation pending on it: the parent's
// relation value sought in the child's controlling order (or, without one, a
// numeric value taken as a record number), the child's visibility tests
// honoured, and the phantom record where no child record answers.
#pragma once

#include "frame/prologue.h"

namespace qf::query {

// Settles `pending` on the child of `call` (its pending record already
// written); the child's own children then become pending. False only when a
// step failed with a report.
bool positionChild(MethodCall& call, Relation* pending);

}  // namespace qf::query
