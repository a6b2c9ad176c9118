// Index key values: numbers as sortable bytes, host values as keys, the key
// of the current record and an order's FOR test.
#pragma once

#include <cstdint>

#include "expr/order_key.h"
#include "frame/records.h"

namespace qf::expr {

// The 8-byte sortable form of a double: most significant byte first, the
// sign bit set for values not below 0, every bit inverted for negative ones,
// so unsigned byte order is numeric order.
void NumberToKey(std::uint8_t* out, double value);
// The inverse of NumberToKey.
void KeyToNumber(double* out, const std::uint8_t* key);
double KeyToNumber(const std::uint8_t* key);

// A seek, scope or relation value as key bytes of the order's key type;
// returns the key length, 0 for a key type without a key form. With
// `binary` the value is in evaluator form (16-bit integer for type 2,
// double for 8 and 32, 16-bit logical for 128); otherwise it is text. A
// character value is cut to `length`.
std::uint16_t ValueToKey(std::uint8_t* out, const void* value, std::uint16_t length,
                         const OrderKeyDescription& order, bool binary);

// Evaluates the order's key expression for the current record and turns the
// result into key bytes in place; the work buffer, or null when the
// evaluation failed.
std::uint8_t* CurrentRecordKey(TaskContext& task, const OrderKeyDescription& order);
// The same for the area's controlling order; null when it has none.
std::uint8_t* CurrentRecordKey(WORKAREA* wa);

// 1 when the order has no FOR condition, else the truth of the condition for
// the current record (the low 16 bits of its value; 0 when it fails).
int OrderConditionHolds(TaskContext& task, const OrderKeyDescription& order);

}  // namespace qf::expr
