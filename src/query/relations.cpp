#include "query/relations.h"

namespace qf {

bool repositionChild(WORKAREA*, Relation*) { return true; }
void releaseParentRelations(WORKAREA*) {}

}  // namespace qf
