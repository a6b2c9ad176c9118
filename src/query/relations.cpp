#include "query/relations.h"

namespace qf {

bool repositionChild(WORKAREA*, Relation*) { return true; }

}  // namespace qf
