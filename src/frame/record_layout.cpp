// The host reads and writes these records by byte offset; on the 32-bit
// product every offset is pinned here so a layout slip fails the build.
#include <cstddef>

#include "frame/layout_pins.h"
#include "frame/records.h"

namespace qf {
namespace {

// Each pin compares offsetof with a literal, so a field inserted or resized also trips the pins
// after it; the lowest failing offset shows where the slip starts. In a 64-bit build the
// comparison is skipped, but the field name must still exist there.
QF_AT(TaskContext, workBuffer, 4);
QF_AT(TaskContext, cleanupFlag, 8);
QF_AT(TaskContext, softSeek, 12);
QF_AT(TaskContext, deletedSwitch, 16);
QF_AT(TaskContext, exactSwitch, 20);
QF_AT(TaskContext, dateFormat, 34);
QF_AT(TaskContext, hostMode, 47);
QF_AT(TaskContext, progressWindow, 49);
QF_AT(TaskContext, lockWait, 53);
QF_AT(TaskContext, currentArea, 55);
QF_AT(TaskContext, leafSearch, 97);
QF_AT(TaskContext, scratchBlock, 107);
// The pending entry starts 255 bytes into the scratch block: 107 + 255 = 362. This assert bypasses
// the pointer-size condition and holds in every build; the pin above ties the literal 107 to the
// real member, so moving the block means changing both.
static_assert(107 + kPendingEntryOffset == 362);
QF_AT(TaskContext, memoBlockSize, 619);
QF_AT(TaskContext, workAreaTable, 621);
QF_AT(TaskContext, uniqueOrdersForQuery, 633);
QF_AT(TaskContext, orderCreation, 645);
QF_AT(TaskContext, lastIndexFile, 726);
QF_AT(TaskContext, qkeyvalOrder, 734);
QF_AT(TaskContext, lastNumericDecimals, 738);
QF_AT(TaskContext, resultType, 740);
QF_AT(TaskContext, resultLength, 742);
QF_AT(TaskContext, expressionArea, 744);
QF_AT(TaskContext, qkeyvalNoReposition, 746);
QF_AT(TaskContext, workBufferRoom, 750);
QF_AT(TaskContext, evaluationRunning, 752);
QF_AT(TaskContext, goTopBottomGuard, 758);
QF_AT(TaskContext, scratchText, 762);
QF_AT(TaskContext, externalSort, 1274);
// The sort state ends at 1274 + 88 = 1362 and three reserved bytes follow, giving 1365. Reserved
// runs have no pin of their own; a wrong length shows up in the next pinned field.
QF_AT(TaskContext, lastLeafRecord, 1365);

// The size is the stride of the task's table, which is indexed by area number: entry 10 starts at
// byte 60 and its area pointer is at 62.
QF_SIZE(WorkAreaEntry, 6);

// FieldAlias and FilterAliasNode agree at offsets 4, 20 and 37 but are not interchangeable: the
// name has 17 bytes here and 11 in the node, and the number counts from 1 here and from 0 there.
QF_AT(FieldAlias, alias, 4);
QF_AT(FieldAlias, fieldName, 20);
QF_AT(FieldAlias, fieldNumber, 37);
QF_SIZE(FilterAliasNode, 39);
QF_AT(FilterAliasNode, alias, 4);
QF_AT(FilterAliasNode, fieldName, 20);
QF_AT(FilterAliasNode, type, 31);
QF_AT(FilterAliasNode, length, 33);
QF_AT(FilterAliasNode, decimals, 35);
QF_AT(FilterAliasNode, fieldIndex, 37);
QF_AT(WorkAreaEntry, area, 2);

QF_AT(WORKAREA, task, 0);
QF_AT(WORKAREA, methodTable, 4);
QF_AT(WORKAREA, areaNumber, 8);
QF_AT(WORKAREA, fieldExtent, 10);
QF_AT(WORKAREA, resultValue, 14);
QF_AT(WORKAREA, parentRelations, 18);
QF_AT(WORKAREA, pendingRelation, 22);
QF_AT(WORKAREA, childStartNesting, 26);
QF_AT(WORKAREA, lockScheme, 44);
QF_AT(WORKAREA, queryBuilderSwitch, 54);
QF_AT(WORKAREA, builderText, 58);
QF_AT(WORKAREA, builderTitle, 62);
QF_AT(WORKAREA, filterAliases, 68);
QF_AT(WORKAREA, controllingOrderNumber, 72);
QF_AT(WORKAREA, orderCount, 74);
QF_AT(WORKAREA, orders, 76);
QF_AT(WORKAREA, orderCapacity, 80);
QF_AT(WORKAREA, passwordSet, 82);
QF_AT(WORKAREA, passwordKey, 83);
// Odd offsets such as 83, 109 and 113 exist only because the records are packed to one byte;
// natural alignment would move this pointer to a multiple of 4.
QF_AT(WORKAREA, dbfArea, 109);
QF_AT(WORKAREA, interactive, 113);
QF_AT(WORKAREA, lastField, 117);
QF_AT(WORKAREA, appendNotify, 129);
QF_AT(WORKAREA, noWait, 133);
QF_AT(WORKAREA, keyEvaluation, 137);

QF_SIZE(VALUE, 20);
QF_AT(VALUE, type, 0);
QF_AT(VALUE, length, 2);
QF_AT(VALUE, decimals, 4);
QF_AT(VALUE, fieldOffset, 6);
QF_AT(VALUE, payload, 8);
// The payload union is 8 bytes wide because of its double, so this field stays at 8 + 8 = 16 even
// when the payload holds a 4-byte pointer.
QF_AT(VALUE, memoLength, 16);

// 11 + 1 + 2 + 2 + 2 = 18, the step from one descriptor to the next in an area's field table.
QF_SIZE(FieldEntry, 18);
QF_AT(FieldEntry, type, 11);
QF_AT(FieldEntry, length, 12);
QF_AT(FieldEntry, decimals, 14);
QF_AT(FieldEntry, offset, 16);

// The last field ends at 447 + 4 = 451. A member appended after it would pass the offset pins, and
// only this size check would catch it.
QF_SIZE(DbfArea, 451);
QF_AT(DbfArea, tablePath, 34);
QF_AT(DbfArea, tableFile, 290);
QF_AT(DbfArea, alias, 294);
QF_AT(DbfArea, singleLock, 305);
QF_AT(DbfArea, lockState, 309);
QF_AT(DbfArea, memoFile, 311);
QF_AT(DbfArea, memoBlockSize, 315);
QF_AT(DbfArea, lockListHead, 317);
QF_AT(DbfArea, lockListTail, 321);
QF_AT(DbfArea, recordLoaded, 325);
QF_AT(DbfArea, oemKeys, 329);
QF_AT(DbfArea, positionState, 333);
QF_AT(DbfArea, recordNumber, 337);
QF_AT(DbfArea, newRecord, 341);
QF_AT(DbfArea, recordLength, 345);
QF_AT(DbfArea, compareRecord, 347);
QF_AT(DbfArea, recordBuffer, 351);
QF_AT(DbfArea, fieldCount, 355);
QF_AT(DbfArea, fieldTable, 357);
QF_AT(DbfArea, reserved361, 361);
QF_AT(DbfArea, controllingOrder, 365);
QF_AT(DbfArea, controllingOrderNumber, 369);
QF_AT(DbfArea, bofFlag, 371);
QF_AT(DbfArea, eofFlag, 375);
QF_AT(DbfArea, recordHot, 379);
QF_AT(DbfArea, headerHot, 383);
QF_AT(DbfArea, foundFlag, 387);
QF_AT(DbfArea, readOnly, 391);
QF_AT(DbfArea, shared, 395);
QF_AT(DbfArea, recordTouched, 399);
QF_AT(DbfArea, filterText, 407);
QF_AT(DbfArea, compiledFilter, 411);
QF_AT(DbfArea, locateText, 415);
QF_AT(DbfArea, compiledLocate, 419);
QF_AT(DbfArea, activeBitmap, 423);
QF_AT(DbfArea, optimizerOutput, 427);
QF_AT(DbfArea, masterBitmap, 431);
QF_AT(DbfArea, queryExpression, 435);
QF_AT(DbfArea, queryPartial, 439);
QF_AT(DbfArea, bitmapBytes, 443);
QF_AT(DbfArea, lastReadRecord, 447);

QF_AT(DBOPENINFO, areaNumber, 0);
QF_AT(DBOPENINFO, fileName, 2);
QF_AT(DBOPENINFO, alias, 6);
QF_AT(DBOPENINFO, shared, 10);
QF_AT(DBOPENINFO, readOnly, 14);

QF_AT(DBORDERINFO, bag, 0);
QF_AT(DBORDERINFO, result, 8);
QF_AT(DBORDERCONDINFO, forText, 4);
// The reserved run before this field shrinks as the pointer grows: 4 + 4 + 32 = 40 with 4-byte
// pointers, 4 + 8 + 28 = 40 with 8-byte ones.
QF_AT(DBORDERCONDINFO, descending, 40);
QF_AT(DBORDERCREATEINFO, condition, 0);
QF_AT(DBORDERCREATEINFO, bagName, 4);
QF_AT(DBORDERCREATEINFO, tagName, 8);
QF_AT(DBORDERCREATEINFO, flags, 12);
QF_AT(DBORDERCREATEINFO, result, 14);
QF_AT(DBORDERCREATEINFO, keyExpression, 18);

QF_AT(DBFIELDINFO, name, 0);
QF_AT(DBFIELDINFO, typeCode, 4);
QF_AT(DBFIELDINFO, typeLetter, 6);
QF_AT(DBFIELDINFO, length, 8);
QF_AT(DBFIELDINFO, decimals, 10);

QF_AT(DBLOCKINFO, record, 0);
QF_AT(DBLOCKINFO, method, 4);
QF_AT(DBLOCKINFO, result, 6);
QF_AT(DBLOCKINFO, records, 10);
QF_AT(DBLOCKINFO, count, 14);
QF_AT(DBSCOPE, low, 0);
QF_AT(DBSCOPE, high, 4);
QF_SIZE(DBSCOPE, 8);
QF_AT(DBFILTERINFO, compiled, 0);
QF_AT(DBFILTERINFO, text, 4);
// Despite the similar name, this is the locate parameter, not the order scope DBSCOPE; its first
// two fields match DBFILTERINFO.
QF_AT(DBSCOPEINFO, compiled, 0);
QF_AT(DBSCOPEINFO, text, 4);
QF_AT(DBSCOPEINFO, result, 20);
QF_AT(DBSCOPEINFO, options, 24);

QF_AT(DBTRANSINFO, destination, 0);
QF_AT(DBTRANSINFO, forCondition, 8);
QF_AT(DBTRANSINFO, flags, 32);
QF_AT(DBTRANSINFO, pairCount, 34);
QF_AT(DBTRANSINFO, pairs, 36);
QF_AT(DBTRANSINFO, textFile, 40);
QF_AT(DBTRANSINFO, textKind, 44);
// Pairs form an array reached through the pairs pointer, so pair i starts at byte 4 * i.
QF_SIZE(TransferFieldPair, 4);

#undef QF_AT
#undef QF_SIZE

}  // namespace
}  // namespace qf
