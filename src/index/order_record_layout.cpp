// Every field of the order records at its offset on the 32-bit product.
#include <cstddef>

#include "frame/layout_pins.h"
#include "index/order_records.h"
#include "index/scope_bound.h"

namespace qf {
namespace {

// The four-byte file pointer fills offsets 0 to 3, so these numbers hold only with 32-bit
// pointers. A field added, resized or moved shifts every later one.
QF_AT(OrderTag, flags, 4);
QF_AT(OrderTag, rootPage, 6);
QF_AT(OrderTag, keyType, 10);
QF_AT(OrderTag, keyLength, 12);
QF_AT(OrderTag, unique, 14);
QF_AT(OrderTag, descending, 18);
QF_AT(OrderTag, options, 22);
QF_AT(OrderTag, name, 23);
QF_AT(OrderTag, headerPosition, 36);
QF_AT(OrderTag, currentKeyOffset, 40);
QF_AT(OrderTag, currentRecord, 42);
QF_AT(OrderTag, headerId, 56);
QF_AT(OrderTag, highBound, 60);
QF_AT(OrderTag, lowBound, 64);
QF_AT(OrderTag, scopeTopPosition, 68);
QF_AT(OrderTag, scopeBottomPosition, 76);
QF_AT(OrderTag, firstInScope, 84);
QF_AT(OrderTag, lastInScope, 88);
QF_AT(OrderTag, firstKeyInScope, 92);
QF_AT(OrderTag, lastKeyInScope, 96);
QF_AT(OrderTag, pad, 100);
// The single pad byte at 100 puts this pointer on an odd offset, which only one-byte packing
// allows; natural alignment would move it to 104.
QF_AT(OrderTag, keyExpression, 101);
QF_AT(OrderTag, forCondition, 105);
QF_AT(OrderTag, currentKey, 109);
QF_AT(OrderTag, secondKey, 113);
QF_AT(OrderTag, lookupKey, 117);
QF_AT(OrderTag, scopeExpression, 121);
QF_AT(OrderTag, depth, 125);
QF_AT(OrderTag, positions, 127);
// The position stack ends at 127 + 40 * 8 = 447 and two reserved bytes follow, so changing
// kPositionLevels or PositionLevel moves everything from here on.
QF_AT(OrderTag, cachedKeyNumber, 449);
QF_AT(OrderTag, forKeyCount, 453);
QF_AT(OrderTag, orderNumber, 457);
QF_AT(OrderTag, pages, 459);
QF_AT(OrderTag, keyText, 463);
QF_AT(OrderTag, forText, 719);
QF_AT(OrderTag, sortedQuery, 975);
QF_AT(OrderTag, sortedQueryHead, 979);
QF_AT(OrderTag, cacheWord, 981);
// The last field is four bytes at 981, giving 985 with no tail padding.
QF_SIZE(OrderTag, 985);
QF_SIZE(PositionLevel, 8);

// Four bytes of owner and two reserved bytes come first.
QF_AT(IndexFile, openOrders, 6);
QF_AT(IndexFile, changeCounter, 8);
QF_AT(IndexFile, freeHead, 12);
QF_AT(IndexFile, endOfFile, 16);
QF_AT(IndexFile, file, 20);
QF_AT(IndexFile, baseName, 24);
QF_AT(IndexFile, structural, 39);
QF_AT(IndexFile, compound, 43);
QF_AT(IndexFile, shared, 47);
QF_AT(IndexFile, lockState, 51);
QF_AT(IndexFile, pager, 57);
QF_AT(IndexFile, firstOrderNumber, 61);
QF_AT(IndexFile, counterSeen, 63);
QF_AT(IndexFile, fullPath, 67);
QF_AT(IndexFile, directory, 71);
QF_SIZE(IndexFile, 75);

// The 512-byte page image and 16 reserved bytes precede this: 512 + 16 = 528.
QF_AT(PageBuffer, dirty, 528);
QF_AT(PageBuffer, referenced, 532);
QF_AT(PageBuffer, position, 536);
QF_AT(PageBuffer, previous, 540);
QF_AT(PageBuffer, next, 544);
QF_SIZE(PageBuffer, 548);

QF_AT(ScopeBound, text, 4);
QF_AT(ScopeBound, keyType, 8);
QF_AT(ScopeBound, length, 10);
// An odd size leaves no room for tail padding; four-byte alignment would round it to 16.
QF_SIZE(ScopeBound, 13);

}  // namespace
}  // namespace qf
