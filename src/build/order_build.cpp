/*
 * Turns a table's records into the pages of one order in two passes. buildOrderPages begins an
 * ExternalSort, collectKeys fills it with a key and record number for each accepted record, and
 * the sorted items are then drawn out one by one into an OrderBuilder. Both passes share the sort
 * and the progress, the first reporting the lower half and the second the upper. All keys must be
 * in before the first is read back, since the sort refuses further items after that.
 */
#include "build/order_build.h"

#include <cstring>
#include <vector>

#include "build/external_sort.h"
#include "build/order_builder.h"
#include "expr/buffer_key.h"
#include "expr/host_calls.h"
#include "expr/key_values.h"
#include "file/file_object.h"
#include "frame/driver_state.h"
#include "frame/host_services.h"
#include "index/index_format.h"
#include "table/cipher_hook_table.h"
#include "table/cursor.h"
#include "table/dbf_header.h"
#include "table/query_bits.h"
#include "table/records.h"

namespace qf::build {

namespace {

constexpr std::size_t kReadAhead = 64512;

expr::OrderKeyDescription descriptionOf(const OrderToBuild& wanted) {
  return {wanted.keyType, wanted.keyLength, wanted.key, wanted.forCondition};
}

// Reads the records and adds the key of each that passes to the sort.
bool collectKeys(MethodCall& call, const OrderToBuild& wanted, ExternalSort& sort, std::uint32_t& added,
                 BuildProgress& progress) {
  DbfArea& area = *call.area;
  TaskContext& task = *call.task;
  const std::int32_t count = table::recordCount(call);
  const auto description = descriptionOf(wanted);
  std::vector<std::uint8_t> key(wanted.keyLength);
  file::SequentialReader reader(area.tableFile, table::headerLength(area), kReadAhead);
  for (std::int32_t r = 1; r <= count; ++r) {
    if (reader.read(area.recordBuffer, area.recordLength) != area.recordLength) {
      // A read error is no end of the table: an order without the keys of
      // the records it could not read must not pass for complete.
      if (reader.failed()) return false;
      // A file that ends before its record count stops the pass here, and the keys gathered so far
      // still make the order.
      break;
    }
    // Ciphered records are keyed by their plain bytes.
    const std::uint8_t flag = area.recordBuffer[0];
    if (call.wa->passwordSet && (flag == 'E' || flag == 'D')) {
      table::cipherHooks.decryptRecord(*call.wa, area.recordBuffer, area.recordLength);
    }
    table::markLoaded(area, r);
    const bool candidate =
        wanted.candidates == nullptr || table::bitOf(wanted.candidates, wanted.candidateBytes, r);
    // A record outside the candidates is skipped untested and one inside an exact set passes
    // untested; with an inexact set, or none, the condition itself decides.
    if (wanted.forCondition != nullptr &&
        (!candidate || (!(wanted.candidates != nullptr && wanted.candidatesExact) &&
                        !expr::OrderConditionHolds(task, description)))) {
      progress.step(0, static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(count));
      continue;
    }
    std::uint8_t* value = expr::EvaluateBufferKeyValue(wanted.key, call.wa);
    if (value == nullptr) {
      reportCode(kExprEvaluation);
      return false;
    }
    // The buffer is reused for every record, so it is padded afresh to keep the last key's tail
    // out.
    std::fill(key.begin(), key.end(), wanted.pad);
    expr::ValueToKey(key.data(), value, wanted.keyLength, description, true);
    std::uint8_t record[4];
    index::writeU32(record, static_cast<std::uint32_t>(r));
    if (sort.add(key.data(), record) != 0) return false;
    ++added;
    progress.step(0, static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(count));
  }
  // Without keys the second pass has nothing to report, so 100 goes out now.
  progress.reach(added == 0 ? 100 : 50);
  return true;
}

}  // namespace

// The colon counts as a separator so that a drive is kept: "C:a.cdx" gives "C:", and "a.cdx" gives
// "".
std::string folderOf(const char* path) {
  std::string text = path != nullptr ? path : "";
  std::size_t slash = text.find_last_of("/\\:");
  return slash == std::string::npos ? "" : text.substr(0, slash + 1);
}

bool buildOrderPages(MethodCall& call, FileObject* file, const std::string& folder, const OrderToBuild& wanted,
                     std::uint32_t& nextFree, std::uint32_t& root, BuildProgress& progress) {
  DbfArea& area = *call.area;
  expr::CurrentAreaGuard current(*call.task);
  call.task->currentArea = call.wa->areaNumber;
  const std::int32_t count = table::recordCount(call);
  ExternalSort sort;
  ExternalSort::Collation collation{area.oemKeys, wanted.keyType == expr::kKeyCharacter ? 1 : 0, false};
  // The record count is an upper bound, as a condition can only lower the number of keys, so the
  // planned runs suffice.
  std::uint16_t plan = sort.begin(static_cast<std::uint32_t>(count > 0 ? count : 0), wanted.keyLength, 4, collation,
                                  folder);
  if (plan == kSortNoPlan) {
    reportCode(kOrderSortMemory);
    return false;
  }
  if (plan == kSortFailed) return false;
  std::uint32_t added = 0;
  if (!collectKeys(call, wanted, sort, added, progress)) return false;

  OrderBuilder builder(file, wanted.keyLength, wanted.pad,
                       index::LeafLayout::forKeys(wanted.keyLength, static_cast<std::uint32_t>(count > 0 ? count : 0)),
                       [&nextFree]() {
                         std::uint32_t position = nextFree;
                         nextFree += index::kIndexPageSize;
                         return position;
                       });
  std::vector<std::uint8_t> previous;
  std::uint64_t placed = 0;
  for (;;) {
    const std::uint8_t* item = nullptr;
    if (sort.next(item) != 0) return false;
    if (item == nullptr) break;
    ++placed;
    // Equal keys arrive in record order, so the lowest record number is the one kept.
    if (wanted.unique && !previous.empty() && sort.keyOrder().compare(item, previous.data()) == 0) {
      continue;
    }
    // Copied because the item points into the sort's own buffers, which a later next may refill or
    // release.
    previous.assign(item, item + wanted.keyLength);
    if (!builder.add(item, index::readU32(item + wanted.keyLength))) return false;
    // Dropped duplicates are counted in placed too, so it climbs to added.
    progress.step(50, placed, added);
  }
  if (!builder.finish(root)) return false;
  if (added > 0) progress.reach(100);
  return true;
}

}  // namespace qf::build
