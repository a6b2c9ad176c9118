// The index layer's answers to the table's order hooks (table/order_hook_table.h),
// registered at start-up. Closing every order is the order list's clear;
// key maintenance and the flush of changed pages are key_maintenance.h's.
#pragma once

#include "frame/prologue.h"
#include "index/index_pages.h"  // resetOrderCaches

namespace qf::index {

int releaseIndexLocks(MethodCall& call);
void rereadIndexHeaders(MethodCall& call);
bool closeAllOrders(MethodCall& call);
void positionOrderOnRecord(MethodCall& call);
void discardScopeCaches(MethodCall& call);
bool updateKeys(MethodCall& call);
bool insertKeysOfNewRecord(MethodCall& call);
bool writeChangedPages(MethodCall& call);

}  // namespace qf::index
