// The query methods: set, test and clear a query, the host's own bits, and
// the plan in words. A query no order bounds becomes a filter, set through
// the host as a host would set it.
#include <cstring>
#include <string>

#include "build/condition_bitmap_hook_table.h"
#include "expr/host_calls.h"
#include "frame/hook_registrar.h"
#include "frame/driver_state.h"
#include "frame/host_memory.h"
#include "frame/query_plan_entry.h"
#include "index/index_pages.h"
#include "index/order_list.h"
#include "query/condition_compiler.h"
#include "query/query_bitmap.h"
#include "query/query_planner.h"
#include "query/visibility.h"
#include "table/records.h"

namespace qf {

namespace query {

namespace {

// Also backs out a query that setQuery has half built: whatever already hangs on the area, the
// compiled block included, is freed here, so a caller must not release it again.
void clearQuery(MethodCall& call) {
  DbfArea& area = *call.area;
  hostRelease(area.masterBitmap);
  area.masterBitmap = nullptr;
  hostRelease(area.queryExpression);
  area.queryExpression = nullptr;
  area.queryPartial = 0;
  index::resetOrderCaches(call);
  hostRelease(area.activeBitmap);
  area.activeBitmap = nullptr;
  hostRelease(area.optimizerOutput);
  area.optimizerOutput = nullptr;
  area.bitmapBytes = 0;
}

// The host sets the text as its filter, for the area it is on.
std::uint16_t handToHostAsFilter(MethodCall& call, const char* text) {
  // The guard is taken before currentArea changes; the host's filter call names no area, so the
  // current one has to be this call's.
  expr::CurrentAreaGuard current(*call.task);
  call.task->currentArea = call.wa->areaNumber;
  return host()->setFilter(text) != 0 ? 1 : 0;
}

// The text is compiled before the old query is cleared, so a text that fails leaves the old query
// in force. Past that point the old query is gone, whatever the outcome.
std::uint16_t setQuery(MethodCall& call, const char* text) {
  std::uint8_t* block = compileUserCondition(call, text, text);
  if (block == nullptr) return 0;
  clearQuery(call);
  const std::int32_t records = table::recordCount(call);
  // Without an open order or any record there is nothing to build a bitmap from. The host gets the
  // text, not the block, so the block is released first.
  if (index::openOrderCount(call.wa) == 0 || records == 0) {
    hostRelease(block);
    return handToHostAsFilter(call, text);
  }
  DbfArea& area = *call.area;
  if (area.controllingOrder != nullptr) area.controllingOrder->cacheWord = 0;
  // From here the area owns the block, and the failure paths below free it through clearQuery. The
  // field is typed as text but holds compiled code, which updateQueryBits evaluates.
  area.queryExpression = reinterpret_cast<char*>(block);
  QueryBuild built = BuildQueryBitmap(call, block, false);
  // The built bitmap is not yet the area's, so clearQuery would miss it and it is released
  // separately.
  if (!built.optimisable || built.bitmap == nullptr) {
    hostRelease(built.bitmap);
    clearQuery(call);
    return handToHostAsFilter(call, text);
  }
  area.masterBitmap = built.bitmap;
  area.bitmapBytes = built.bitmapBytes;
  // An inexact bitmap may hold records that fail the query, so they still have to be tested one by
  // one; dbfQueryCount then does not answer from the bits alone.
  area.queryPartial = built.exact ? 0 : 1;
  // The master and its byte count must both be in place by now, since publishMaster copies that
  // many bytes into the active bitmap. Running out of memory drops the whole query and does not
  // fall back to a filter.
  if (!publishMaster(area, records)) {
    clearQuery(call);
    return 0;
  }
  index::resetOrderCaches(call);
  return 1;
}

// How far the query would be optimised: 0, 1 partially, 2 fully.
std::uint16_t testQuery(MethodCall& call, const char* text, std::string* plan) {
  std::uint8_t* block = compileUserCondition(call, text, text);
  if (block == nullptr) return 0;
  std::uint16_t answer = 0;
  if (index::openOrderCount(call.wa) == 0) {
    if (plan != nullptr) *plan += "no order is open\n";
  } else {
    QueryBuild built = BuildQueryBitmap(call, block, true);
    answer = !built.optimisable ? 0 : built.exact ? 2 : 1;
    if (plan != nullptr) {
      for (const std::string& line : built.plan) *plan += line + "\n";
    }
  }
  hostRelease(block);
  return answer;
}

// A text that did not compile also answers 0, so it reads the same as one no order can help.
const char* verdict(std::uint16_t answer) {
  return answer == 2 ? "fully optimized" : answer == 1 ? "partially optimized" : "cannot be optimized";
}

// The record number in the value's payload, checked against the table.
bool recordOfValue(MethodCall& call, std::int32_t record) {
  // Records count from 1, and the bit arithmetic uses record - 1, so 0 and negative numbers are
  // refused along with those past the last record.
  if (record < 1 || record > table::recordCount(call)) {
    reportCode(kInvalidRecordNumber);
    return false;
  }
  return true;
}

}  // namespace

void updateQueryBits(MethodCall& call) {
  DbfArea& area = *call.area;
  // Bits the host set without a query have no expression to re-evaluate and stay as they are.
  if (area.activeBitmap == nullptr || area.queryExpression == nullptr || area.masterBitmap == nullptr) return;
  const std::int32_t record = area.recordNumber;
  if (record < 1) return;
  // An appended record can lie past the bitmap. With 189 bytes, record 1512 still fits in byte
  // 188, while record 1513 needs byte 189, so publishMaster grows both bitmaps to 1513 / 8 + 64 =
  // 253 bytes.
  if ((record - 1) / 8 >= area.bitmapBytes && !publishMaster(area, record)) return;
  bool holds = conditionHolds(call, reinterpret_cast<const std::uint8_t*>(area.queryExpression));
  // Both copies change together: publishMaster overwrites the active bitmap with the master, so a
  // bit set in the active one alone would be lost at the next publish.
  setBit(area.masterBitmap, record, holds);
  setBit(area.activeBitmap, record, holds);
}

namespace {

// An empty result means that the open orders cannot narrow the condition. Otherwise the bitmap
// passes to the caller, with a flag telling whether it is the exact answer; the condition block is
// not released here.
build::ConditionBitmap conditionBitmapOf(MethodCall& call, const std::uint8_t* condition) {
  if (index::openOrderCount(call.wa) == 0) return {};
  QueryBuild built = BuildQueryBitmap(call, condition, false);
  if (!built.optimisable) {
    hostRelease(built.bitmap);
    return {};
  }
  return {built.bitmap, built.bitmapBytes, built.exact};
}

const HookRegistrar registrar([] { build::conditionBitmapHooks.bitmapOf = conditionBitmapOf; });

}  // namespace

}  // namespace query

extern "C" {

std::uint16_t QF_CALL dbfSetQuery(WORKAREA* wa, const char* expression) {
  return runMethod(Slot::dbfSetQuery, wa, [&](MethodCall& call) -> std::uint16_t {
    if (expression == nullptr) {
      reportError(kExprEvaluation, nullptr);
      return 0;
    }
    return query::setQuery(call, expression);
  });
}

std::uint16_t QF_CALL dbfTestQuery(WORKAREA* wa, const char* expression) {
  return runMethod(Slot::dbfTestQuery, wa, [&](MethodCall& call) -> std::uint16_t {
    if (expression == nullptr) {
      reportError(kExprEvaluation, nullptr);
      return 0;
    }
    return query::testQuery(call, expression, nullptr);
  });
}

std::uint16_t QF_CALL dbfClearQuery(WORKAREA* wa) {
  return runMethod(Slot::dbfClearQuery, wa, [&](MethodCall& call) -> std::uint16_t {
    if (call.area != nullptr) query::clearQuery(call);
    return 1;
  });
}

std::uint16_t QF_CALL dbfSetQueryBit(WORKAREA* wa, std::uint16_t flag, VALUE* value) {
  return runMethod(Slot::dbfSetQueryBit, wa, [&](MethodCall& call) -> std::uint16_t {
    if (call.area == nullptr) return 0;
    if (value == nullptr) {
      reportCode(kInvalidAddress);
      return 0;
    }
    const std::int32_t record = value->payload.integer;
    if (!query::recordOfValue(call, record)) return 0;
    DbfArea& area = *call.area;
    index::resetOrderCaches(call);
    const std::int32_t records = table::recordCount(call);
    // The first bit set without a query starts a zero-filled master, so every other record begins
    // with its bit clear.
    if (area.masterBitmap == nullptr) {
      area.bitmapBytes = query::bitmapBytesFor(records);
      area.masterBitmap = query::newBitmap(area.bitmapBytes);
      if (area.masterBitmap == nullptr) return 0;
    }
    // Publishing comes before the bits are set because it creates a missing active bitmap and may
    // replace both buffers when the table has grown.
    if (!query::publishMaster(area, records)) return 0;
    query::setBit(area.masterBitmap, record, flag != 0);
    query::setBit(area.activeBitmap, record, flag != 0);
    return 1;
  });
}

// An answer of 0 means a clear bit or a refused record number; only the second leaves a report.
std::uint16_t QF_CALL dbfGetQueryBit(WORKAREA* wa, std::int32_t record) {
  return runMethod(Slot::dbfGetQueryBit, wa, [&](MethodCall& call) -> std::uint16_t {
    if (call.area == nullptr || !query::recordOfValue(call, record)) return 0;
    const DbfArea& area = *call.area;
    return query::bitOf(area.activeBitmap, area.bitmapBytes, record) ? 1 : 0;
  });
}

}  // extern "C"

}  // namespace qf

// With an expression it tests that text and changes no query; with null it describes the query now
// set on the area. The answer uses testQuery's scale of 0, 1 and 2.
extern "C" std::uint16_t QF_CALL qorfoxExplainQuery(qf::WORKAREA* wa, const char* expression, char* out, std::uint32_t size) {
  std::string text;
  std::uint16_t answer = qf::runMethod(qf::Slot::dbfTestQuery, wa, [&](qf::MethodCall& call) -> std::uint16_t {
    const qf::DbfArea& area = *call.area;
    if (expression != nullptr) {
      std::uint16_t a = qf::query::testQuery(call, expression, &text);
      // testQuery appends its plan lines to the text, so the verdict can only be put in front once
      // it has returned.
      text = std::string(qf::query::verdict(a)) + "\n" + text;
      return a;
    }
    if (area.activeBitmap == nullptr) {
      text = "no query is set\n";
      return 0;
    }
    const char* source = qf::query::queryText(area);
    std::uint16_t a = area.queryPartial != 0 ? 1 : 2;
    text = std::string(qf::query::verdict(a)) + (source != nullptr ? std::string(": ") + source : std::string()) + "\n";
    const std::int32_t records = qf::table::recordCount(call);
    text += "the bitmap holds " +
            std::to_string(qf::query::countBits(area.activeBitmap, area.bitmapBytes, records)) + " of " +
            std::to_string(records) + " records\n";
    if (area.queryPartial != 0) text += "the query is tested on each record the bitmap holds\n";
    return a;
  });
  if (out != nullptr && size > 0) {
    // The size includes the terminator: a buffer of 10 receives at most 9 characters, and longer
    // text is cut.
    std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return answer;
}
