#include "table/records.h"

namespace qf::table {

// Placeholder until the file layer lands: no table can be open yet.
int readRecord(MethodCall&, std::int32_t) { return 0; }

}  // namespace qf::table
