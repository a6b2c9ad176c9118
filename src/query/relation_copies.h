// The driver's own copy of a relation the host hands it: a relation record
// in host memory with two values of its own, the first holding the compiled
// expression, the second a copy of the expression text. The copies of one
// parent are linked from its work area, in the order they were set.
#pragma once

#include <cstdint>

#include "frame/records.h"

namespace qf::query {

// A copy of `original` (its parent and child) holding `compiled` and a copy
// of `text`; null when memory ran out, with whatever it had taken given back
// (the compiled block stays the caller's then).
Relation* makeRelationCopy(const Relation& original, std::uint8_t* compiled, const char* text);
// Gives back the copy with its compiled expression, text and values.
void releaseRelationCopy(Relation* copy);
// True for a copy this driver made and has not given back: a pending
// relation that can be read without asking the system.
bool isLiveCopy(const Relation* relation);
// The compiled expression a copy holds; null when there is none.
const std::uint8_t* compiledRelation(const Relation& relation);

// Appends `copy` at the end of `parent`'s list.
void appendRelation(WORKAREA& parent, Relation* copy);
// True when `child` reaches `parent` through the relations of this driver,
// the child itself included: relating them would make a loop.
bool reachesArea(const WORKAREA* child, const WORKAREA* parent);

}  // namespace qf::query
