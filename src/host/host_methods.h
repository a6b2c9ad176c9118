// The driver's methods as the host's commands call them. A host engine tells
// the driver when a parent area moved, so that its children are positioned
// before their next use, and ends the relations into an area before it
// closes it; the table built here does both around the driver's own methods
// and passes every other call straight through.
#pragma once

#include "frame/method_table.h"

namespace qf::host {

DriverMethodTable hostMethodTable(const DriverMethodTable& driver);

}  // namespace qf::host
