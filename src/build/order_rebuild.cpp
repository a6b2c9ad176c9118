// dbfOrderListRebuild: every open index file laid out anew and each of its
// orders built again from its stored expressions.
#include <algorithm>
#include <string>
#include <vector>

#include "build/order_build.h"
#include "build/order_layout.h"
#include "build/tag_directory.h"
#include "file/file_object.h"
#include "frame/prologue.h"
#include "index/index_format.h"
#include "index/index_pages.h"
#include "index/order_list.h"
#include "index/scope_bound.h"
#include "table/dbf_header.h"
#include "table/records.h"

namespace qf {

namespace {

std::vector<OrderTag*> ordersOf(WORKAREA* wa, const IndexFile* file) {
  std::vector<OrderTag*> orders;
  for (std::uint16_t i = 1; i <= wa->orderCount; ++i) {
    if (wa->orders[i] != nullptr && wa->orders[i]->file == file) orders.push_back(wa->orders[i]);
  }
  return orders;
}

bool layOutFile(MethodCall& call, IndexFile& file, const std::vector<OrderTag*>& orders,
                build::BuildProgress& progress) {
  if (!index::writeBackPages(file)) return false;
  index::discardPages(file);
  for (OrderTag* order : orders) order->depth = -1;
  std::uint32_t position = 0;
  if (file.compound) {
    file.directory->depth = -1;
    if (!build::writeEmptyDirectory(file.file)) return false;
    position = build::kFirstTagHeader;
  }
  std::vector<build::DirectoryEntry> entries;
  const std::string folder = build::folderOf(file.fullPath);
  for (OrderTag* order : orders) {
    const std::uint32_t header = position;
    std::uint32_t nextFree = header + index::kOrderHeaderSize;
    std::uint32_t root = 0;
    build::OrderToBuild wanted{order->keyExpression, order->forCondition, order->keyType, order->keyLength, order->pad,
                          order->unique != 0};
    if (!build::buildOrderPages(call, file.file, folder, wanted, nextFree, root, progress)) return false;
    index::OrderHeader written = build::orderHeaderOf(root, order->keyLength, file.compound != 0, order->unique != 0,
                                                      (order->flags & kOrderCustom) != 0, order->descending != 0,
                                                      order->keyText, order->forText);
    if (!build::writeOrderHeader(file.file, header, written)) return false;
    order->rootPage = root;
    order->headerPosition = header;
    order->headerId = 1000000000u + header;
    order->options = written.options;
    entries.push_back({order->name, header});
    position = nextFree;
  }
  if (file.compound) {
    std::uint32_t directoryRoot = 0;
    bool written = build::writeDirectory(file.file, entries, {build::kDirectoryRoot},
                                         [&position]() {
                                           std::uint32_t at = position;
                                           position += index::kIndexPageSize;
                                           return at;
                                         },
                                         directoryRoot);
    if (!written) return false;
    file.directory->rootPage = directoryRoot;
  }
  // The file ends where the last page written ends.
  file::fileSeek(file.file, position, 0);
  if (file::fileWrite(file.file, nullptr, 0) < 0) {
    reportCode(kFileWrite);
    return false;
  }
  file.endOfFile = position;
  file.freeHead = 0;
  return true;
}

// The file is rebuilt under its update lock; in shared use the change
// counter raised on the way out makes every other process drop what it
// cached of the old pages (a file held exclusively has no one to tell).
bool rebuildFile(MethodCall& call, IndexFile& file, build::BuildProgress& progress) {
  std::vector<OrderTag*> orders = ordersOf(call.wa, &file);
  if (orders.empty()) return true;
  if (!file.compound && orders.size() == 1 && (orders[0]->flags & kOrderCustom) != 0) return true;
  // A lock the caller already holds stays the caller's to release.
  const bool alreadyLocked = file.lockState == kIndexUpdateLocked || file.lockState == kIndexExclusive;
  if (index::lockIndex(call, *orders[0], true) != 0) return false;
  for (OrderTag* order : orders) index::releaseScope(*order);
  bool rebuilt = layOutFile(call, file, orders, progress);
  if (!alreadyLocked) index::unlockIndex(call, orders[0], file.shared != 0);
  return rebuilt;
}

std::uint16_t rebuildOrders(MethodCall& call) {
  WORKAREA* wa = call.wa;
  DbfArea& area = *call.area;
  if (index::openOrderCount(wa) == 0) return 0;
  if (area.readOnly) {
    reportCode(kReadOnly);
    return 0;
  }
  std::vector<IndexFile*> files;
  for (std::uint16_t i = 1; i <= wa->orderCount; ++i) {
    OrderTag* order = wa->orders[i];
    if (order == nullptr) continue;
    if (std::find(files.begin(), files.end(), order->file) == files.end()) files.push_back(order->file);
  }
  for (IndexFile* file : files) {
    if (file->compound && area.shared) {
      reportCode(kNeedExclusive);
      return 0;
    }
  }
  const std::int32_t record = area.recordNumber;
  table::setCachedRecordCount(area, -1);
  index::resetOrderCaches(call);
  build::BuildProgress progress(*call.task);
  bool rebuilt = true;
  for (IndexFile* file : files) {
    if (!rebuildFile(call, *file, progress)) {
      rebuilt = false;
      break;
    }
  }
  // The build read every record into the buffer: the area goes back to its own.
  table::goRecord(call, record);
  return rebuilt ? 1 : 0;
}

}  // namespace

extern "C" {

std::uint16_t QF_CALL dbfOrderListRebuild(WORKAREA* wa) {
  return runMethod(Slot::dbfOrderListRebuild, wa, [&](MethodCall& call) { return rebuildOrders(call); });
}

}  // extern "C"
}  // namespace qf
