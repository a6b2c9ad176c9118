// The hook tables through which lower layers reach higher ones: linked with
// every layer, each table holds the higher layer's routines (its registrar
// ran); on its own, each entry answers as a driver without that layer would.
#include <gtest/gtest.h>

#include <cstdint>

#include "expr/order_query_hook_table.h"
#include "frame/record_loader_hook_table.h"
#include "frame/relation_hook_table.h"
#include "index/order_hooks.h"
#include "index/order_query_answers.h"
#include "index/visibility_hook_table.h"
#include "maintenance/record_cipher.h"
#include "memo/memo_file.h"
#include "memo/memo_hooks.h"
#include "memo/variable_fields.h"
#include "query/area_state.h"
#include "query/relations.h"
#include "query/visibility.h"
#include "table/cipher_hook_table.h"
#include "table/memo_hook_table.h"
#include "table/order_hook_table.h"
#include "table/query_hook_table.h"
#include "table/records.h"

namespace qf {
namespace {

// Just function addresses are compared, so no routine of the record layer runs and no open area is
// needed. An entry that points at any other routine fails the comparison.
TEST(HookRegistration, ThePrologueReadsRecordsThroughTheTable) {
  EXPECT_EQ(recordLoaderHooks.readRecord, &table::readRecord);
  EXPECT_EQ(recordLoaderHooks.flushPending, &table::flushPending);
}

TEST(HookRegistration, APendingRelationIsSettledByTheRelationLayer) {
  EXPECT_EQ(relationHooks.forceRelation, &dbfForceRel);
}

TEST(HookRegistration, TheTableKeepsOrdersThroughTheIndexLayer) {
  // The reference reads the live global table as the registrars left it. A fresh table::OrderHooks
  // would hold the defaults instead, which the last test of this file checks.
  const table::OrderHooks& hooks = table::orderHooks;
  EXPECT_EQ(hooks.releaseIndexLocks, &index::releaseIndexLocks);
  EXPECT_EQ(hooks.rereadIndexHeaders, &index::rereadIndexHeaders);
  EXPECT_EQ(hooks.closeAllOrders, &index::closeAllOrders);
  EXPECT_EQ(hooks.resetOrderCaches, &index::resetOrderCaches);
  EXPECT_EQ(hooks.positionOrderOnRecord, &index::positionOrderOnRecord);
  EXPECT_EQ(hooks.discardScopeCaches, &index::discardScopeCaches);
  EXPECT_EQ(hooks.updateKeys, &index::updateKeys);
  EXPECT_EQ(hooks.insertKeysOfNewRecord, &index::insertKeysOfNewRecord);
  // The two sides name this entry differently: what the table layer calls flushing the orders is
  // the index layer's writing of its changed pages.
  EXPECT_EQ(hooks.flushOrders, &index::writeChangedPages);
}

TEST(HookRegistration, TheTableReachesItsMemoFileThroughTheMemoLayer) {
  const table::MemoHooks& hooks = table::memoHooks;
  EXPECT_EQ(hooks.openMemoFile, &memo::openMemoFile);
  EXPECT_EQ(hooks.closeMemoFile, &memo::closeMemoFile);
  EXPECT_EQ(hooks.memoPathOf, &memo::memoPathOf);
  EXPECT_EQ(hooks.emptySharedParts, &memo::emptySharedVariableParts);
  EXPECT_EQ(hooks.createMemoFile, &memo::createMemoFile);
}

TEST(HookRegistration, TheTableKeepsQueryStateThroughTheQueryLayer) {
  const table::QueryHooks& hooks = table::queryHooks;
  EXPECT_EQ(hooks.updateQueryBits, &query::updateQueryBits);
  EXPECT_EQ(hooks.releaseAreaQueryState, &query::releaseAreaQueryState);
  // Unlike its two neighbours, this routine is named without the query namespace.
  EXPECT_EQ(hooks.releaseParentRelations, &releaseParentRelations);
}

TEST(HookRegistration, RecordsAndMemoTextsAreCipheredByTheMaintenanceLayer) {
  // The test below calls encryptRecord and decryptMemoText with the same arguments, so two entries
  // put in each other's place could still compile. Comparing each entry by name catches such a
  // swap.
  const table::CipherHooks& hooks = table::cipherHooks;
  EXPECT_EQ(hooks.encryptRecord, &maintenance::encryptRecord);
  EXPECT_EQ(hooks.decryptRecord, &maintenance::decryptRecord);
  EXPECT_EQ(hooks.encryptMemoText, &maintenance::encryptMemoText);
  EXPECT_EQ(hooks.decryptMemoText, &maintenance::decryptMemoText);
}

TEST(HookRegistration, NavigationAsksTheQueryLayerWhatIsVisible) {
  EXPECT_EQ(index::visibilityHooks.visibilityTestsActive, &query::visibilityTestsActive);
  EXPECT_EQ(index::visibilityHooks.recordVisible, &query::recordVisible);
}

TEST(HookRegistration, ExpressionsAskTheOrderListAboutOrders) {
  const expr::OrderQueryHooks& hooks = expr::orderQueryHooks;
  EXPECT_EQ(hooks.controllingOrderPosition, &index::controllingOrderPosition);
  EXPECT_EQ(hooks.controllingOrderKeyText, &index::controllingOrderKeyText);
  EXPECT_EQ(hooks.controllingOrderKey, &index::controllingOrderKey);
  EXPECT_EQ(hooks.namedOrderCurrentKey, &index::namedOrderCurrentKey);
}

// Each table here is freshly constructed, so its entries come from the default member values. The
// global tables would not do, since the tests above expect them to hold the higher layers'
// routines in this same program.
TEST(HookDefaults, EachEntryAnswersAsADriverWithoutTheHigherLayer) {
  MethodCall call;
  WORKAREA wa{};

  EXPECT_EQ(RecordLoaderHooks{}.readRecord(call, 1), 0);  // no record layer: no record

  Relation relation{};  // no relation layer: nothing to settle, and nothing changes
  // The area gets a pending relation first, so that the default entry has something it could
  // wrongly clear. It must answer 1 and leave the pointer as it was.
  wa.pendingRelation = &relation;
  EXPECT_EQ(RelationHooks{}.forceRelation(&wa), 1);
  // EXPECT_EQ takes its operands by reference, and a member of a packed struct may not be aligned
  // for one. The local copy is an ordinary pointer.
  Relation* pending = wa.pendingRelation;  // by value: the area record is packed
  EXPECT_EQ(pending, &relation);
  // The calls below share this area, so the pending relation is taken away before they run.
  wa.pendingRelation = nullptr;

  // With no orders there is no key upkeep that could fail, so closing, updating and inserting
  // answer true, while releasing locks answers 0.
  table::OrderHooks orders;  // an area without orders
  EXPECT_EQ(orders.releaseIndexLocks(call), 0);
  EXPECT_TRUE(orders.closeAllOrders(call));
  EXPECT_TRUE(orders.updateKeys(call));
  EXPECT_TRUE(orders.insertKeysOfNewRecord(call));

  table::MemoHooks memo;  // no memo file opens, none is made
  EXPECT_EQ(memo.openMemoFile(call), -1);
  // The buffer starts as "x" so that the empty string expected afterwards proves the default wrote
  // a terminator. A default that did nothing would leave "x" and fail.
  char path[8] = "x";
  memo.memoPathOf(path, "T.DBF");
  EXPECT_STREQ(path, "");
  EXPECT_FALSE(memo.createMemoFile("T.FPT", 64));

  // The values differ from each other and from zero, so a default that cleared the buffer would
  // show at either end.
  std::uint8_t bytes[4] = {1, 2, 3, 4};  // without a cipher the bytes stay
  table::CipherHooks{}.encryptRecord(wa, bytes, sizeof bytes);
  table::CipherHooks{}.decryptMemoText(wa, bytes, sizeof bytes);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[3], 4);

  expr::OrderQueryHooks orderQueries;  // no order list: no order
  EXPECT_EQ(orderQueries.controllingOrderPosition(&wa), 0);
  // As with the memo path, the text starts non-empty: a length of 0 is not enough, the buffer must
  // also be terminated at its start.
  char text[4] = "x";
  EXPECT_EQ(orderQueries.controllingOrderKeyText(&wa, text, sizeof text), 0u);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(orderQueries.controllingOrderKey(&wa), nullptr);
  TaskContext context{};
  // Nothing is read from the key afterwards; the false result alone says that no order supplied
  // one.
  expr::NamedOrderKey key;
  EXPECT_FALSE(orderQueries.namedOrderCurrentKey(context, &wa, "T", key));

  // The two answers agree: no test is active, and a caller that asks about a record all the same
  // is told that it is visible.
  index::VisibilityHooks visibility;  // no test: every record is visible
  EXPECT_FALSE(visibility.visibilityTestsActive(call));
  EXPECT_TRUE(visibility.recordVisible(call));
}

}  // namespace
}  // namespace qf
