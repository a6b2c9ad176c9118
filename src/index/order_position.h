// Where the current record stands in an order: the order positioned on the
// record's entry, the key's number within the scope, its relative position,
// and the key at a relative position. Moving the area in key order is the
// navigation code's.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/prologue.h"
#include "index/order_records.h"

namespace qf::index {

// The current record's key in the order, padded to the key length and in
// the form the order stores (OEM when the area keeps OEM keys); false when
// the area is on no record or the record has no key in the order.
bool currentRecordKeyOf(MethodCall& call, OrderTag& order, std::vector<std::uint8_t>& key);

// The key the order gives the record now in the area's record buffer, in
// the form the order stores, into `key` (key length bytes); false when the
// key expression cannot be evaluated. Neither reads the record nor tests
// the FOR condition.
bool bufferRecordKey(MethodCall& call, const OrderTag& order, std::uint8_t* key);

// A character key turned into the order's stored form in place (OEM when
// the area keeps OEM keys).
void toStoredKeyForm(const MethodCall& call, const OrderTag& order, std::uint8_t* key, std::uint16_t length);

// The order stands on the area's current record.
bool orderOnRecord(const MethodCall& call, const OrderTag& order);

// Positions the order on the current record's entry; false when the record
// has none. Not found, the order's record is that of the key where the
// search stopped (0 at the end).
bool syncOrderToRecord(MethodCall& call, OrderTag& order);

// The current key's number within the scope in the order's direction, from
// the scope's first key (the order's first without a low bound); 0 when
// the record has no key or stands before the scope.
std::uint32_t keyNumberOfRecord(MethodCall& call, OrderTag& order);

// The current key's relative position, 0 to 1, in the order's direction;
// false when the record has no key in the order.
bool relativePositionOfRecord(MethodCall& call, OrderTag& order, double& position);

// The relative position, 0 to 1 in stored order, of the key the order
// stands on.
double storedFraction(const OrderTag& order);

// Positions the order on the key at relative position `position` (0 to 1,
// in the order's direction); its record, 0 when the order is empty or
// cannot be read.
std::uint32_t positionAtRelative(MethodCall& call, OrderTag& order, double position);

}  // namespace qf::index
