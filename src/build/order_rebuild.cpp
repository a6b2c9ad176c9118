// dbfOrderListRebuild: every open index file laid out anew and each of its
// orders built again from its stored expressions. The old index stays whole
// until the new one is: a file the area holds alone is written anew beside
// the old one and renamed over it; a file others have open too keeps its
// name and gets its new trees past its end, each switched to by one page
// write at its old root.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "build/order_build.h"
#include "build/order_layout.h"
#include "build/tag_directory.h"
#include "file/file_names.h"
#include "file/file_object.h"
#include "frame/prologue.h"
#include "index/index_format.h"
#include "index/index_pages.h"
#include "index/order_list.h"
#include "index/scope_bound.h"
#include "platform/platform.h"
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

// The one place the rebuild lets go of what is cached of a file's pages:
// once the new trees are in, the cached ones describe pages that are gone
// or dead. Nothing is dirty by then: the pending pages were written before
// the build.
void forgetCachedPages(IndexFile& file, const std::vector<OrderTag*>& orders) {
  index::discardPages(file);
  for (OrderTag* order : orders) order->depth = -1;
  if (file.directory != nullptr) file.directory->depth = -1;
}

struct BuiltOrder {
  OrderTag* order = nullptr;
  std::uint32_t header = 0;
  std::uint32_t root = 0;
  std::uint8_t options = 0;
};

// Builds the order's pages into `out` from `nextFree` on (advanced past them).
bool buildPages(MethodCall& call, const IndexFile& file, FileObject* out, OrderTag& order, std::uint32_t& nextFree,
                std::uint32_t& root, build::BuildProgress& progress) {
  build::OrderToBuild wanted{order.keyExpression, order.forCondition, order.keyType, order.keyLength, order.pad,
                             order.unique != 0};
  return build::buildOrderPages(call, out, build::folderOf(file.fullPath), wanted, nextFree, root, progress);
}

index::OrderHeader headerOf(const IndexFile& file, const OrderTag& order, std::uint32_t root) {
  return build::orderHeaderOf(root, order.keyLength, file.compound != 0, order.unique != 0,
                              (order.flags & kOrderCustom) != 0, order.descending != 0, order.keyText, order.forText);
}

// ---------------------------------------------------------------- a new file

// The whole file laid out anew in `out`, a new file: the tag directory, then
// each order's header followed by its pages, the directory's pages last;
// the change counter goes on from the old file's.
bool layOutNewFile(MethodCall& call, IndexFile& file, const std::vector<OrderTag*>& orders, FileObject* out,
                   std::vector<BuiltOrder>& built, std::uint32_t& directoryRoot, build::BuildProgress& progress) {
  std::uint32_t position = 0;
  if (file.compound) {
    if (!build::writeEmptyDirectory(out)) return false;
    position = build::kFirstTagHeader;
  }
  std::vector<build::DirectoryEntry> entries;
  for (OrderTag* order : orders) {
    BuiltOrder made{order, position};
    std::uint32_t nextFree = position + index::kOrderHeaderSize;
    if (!buildPages(call, file, out, *order, nextFree, made.root, progress)) return false;
    index::OrderHeader written = headerOf(file, *order, made.root);
    if (!build::writeOrderHeader(out, made.header, written)) return false;
    made.options = written.options;
    built.push_back(made);
    entries.push_back({order->name, made.header});
    position = nextFree;
  }
  if (file.compound) {
    bool written = build::writeDirectory(out, entries, {build::kDirectoryRoot},
                                         [&position]() {
                                           std::uint32_t at = position;
                                           position += index::kIndexPageSize;
                                           return at;
                                         },
                                         directoryRoot);
    if (!written) return false;
  }
  return build::writeChangeCounter(out, file.changeCounter);
}

// What the index file record keeps of the file, read again from the file
// now open under its name.
bool rereadFileState(IndexFile& file) {
  std::uint8_t head[12];
  if (file::readAt(file.file, 0, head, sizeof head) != static_cast<std::int64_t>(sizeof head)) {
    reportError(kIndexHeaderRead, file.fullPath);
    return false;
  }
  std::int64_t size = file::fileSizeOf(file.file);
  file.endOfFile = size > 0 ? static_cast<std::uint32_t>(size) : 0;
  file.freeHead = index::readU32(head + 4);
  file.changeCounter = file.counterSeen = index::readU32BE(head + 8);
  return true;
}

enum class Switch { done, failed, fileLost };

// The new file takes the old one's name: the old handle is closed, the new
// file renamed over it and opened again as the old one was. A failed rename
// leaves the old file open as before; a failed open leaves the file record
// with no file (its orders must go).
Switch replaceFile(IndexFile& file, const char* newFile) {
  char oldFile[file::kPathCapacity];
  std::memcpy(oldFile, file.file->path, sizeof oldFile);
  const std::uint32_t flags = file.file->flags;
  file::fileClose(file.file);  // what it still caches goes to the old file, which goes
  file.file = kNoFile;
  const bool renamed = platform::renameFile(newFile, oldFile);
  if (!renamed) {
    platform::deleteFile(newFile);
    reportError(kFileWrite, file.fullPath);
  }
  file.file = file::layerOpen(oldFile, flags);
  if (!isOpenFile(file.file)) {
    reportError(kFileOpen, file.fullPath);
    return Switch::fileLost;
  }
  if (!rereadFileState(file)) return Switch::fileLost;
  return renamed ? Switch::done : Switch::failed;
}

// Exclusive use, the file object the area's alone: the new index is
// written whole into a new file beside the old one, synced, and only then
// renamed over it. A failure or a crash at any moment leaves the old file or
// the new one, each whole; a failure removes the new file.
Switch rebuildIntoNewFile(MethodCall& call, IndexFile& file, const std::vector<OrderTag*>& orders,
                          build::BuildProgress& progress) {
  char name[file::kPathCapacity] = {};
  const std::string folder = build::folderOf(file.fullPath);
  if (folder.size() + 9 >= sizeof name) {
    reportError(kFileCreate, file.fullPath);
    return Switch::failed;
  }
  std::snprintf(name, sizeof name, "%sIX", folder.c_str());
  FileObject* out = file::createTemporaryFile(name);  // reports 1600 itself
  if (!isOpenFile(out)) return Switch::failed;
  char newFile[file::kPathCapacity];
  std::memcpy(newFile, out->path, sizeof newFile);
  std::vector<BuiltOrder> built;
  std::uint32_t directoryRoot = 0;
  bool written = layOutNewFile(call, file, orders, out, built, directoryRoot, progress) && file::fileSync(out);
  if (file::fileClose(out) < 0 && written) {
    reportError(kFileWrite, name);
    written = false;
  }
  if (!written) {
    file::deleteNamedFile(name);
    return Switch::failed;
  }
  Switch switched = replaceFile(file, newFile);
  if (switched != Switch::done) return switched;
  forgetCachedPages(file, orders);
  for (const BuiltOrder& made : built) {
    made.order->rootPage = made.root;
    made.order->headerPosition = made.header;
    made.order->headerId = 1000000000u + made.header;
    made.order->options = made.options;
  }
  if (file.compound) file.directory->rootPage = directoryRoot;
  return Switch::done;
}

// ---------------------------------------------------------------- in place

// Puts the order's new tree in place of its old one: the new root's image
// over the old root's page, one write of one page, so that the order's root
// stays where every user of the file has it. An old root that is no page of
// the file gives way to the new root's position in the header instead.
bool switchRoot(IndexFile& file, OrderTag& order, std::uint32_t newRoot, std::uint32_t newPagesStart) {
  if (build::isPageBelow(order.rootPage, newPagesStart)) return build::copyIndexPage(file.file, newRoot, order.rootPage);
  std::uint8_t word[4];
  index::writeU32(word, newRoot);
  if (!build::writeIndexBytes(file.file, order.headerPosition, word, sizeof word)) return false;
  order.rootPage = newRoot;
  return true;
}

// The file stays open under its name where others use it too: a
// single-order file in shared use (other processes have it open, and a
// rename would leave them on the old file), or a file object another area
// of the process shares. Every order's new tree is written past the end of
// the file, the old pages untouched, and synced; the change counter is
// raised, so that every other user drops what it cached of the file at its
// next lock; then each order's new root image goes over its old root page.
// Until that one page is written the order is its old tree, whole; after
// it, its new one. A failure before any root was switched cuts the new
// pages off again. The old trees' pages stay behind as unused space (an
// exclusive rebuild lays the file out anew without them).
Switch rebuildInPlace(MethodCall& call, IndexFile& file, const std::vector<OrderTag*>& orders,
                      build::BuildProgress& progress) {
  const std::int64_t size = file::fileSizeOf(file.file);
  if (size < 0) {
    reportError(kIndexHeaderRead, file.fullPath);
    return Switch::failed;
  }
  const std::uint32_t start = static_cast<std::uint32_t>(
      (std::max<std::int64_t>(size, file.endOfFile) + index::kIndexPageSize - 1) / index::kIndexPageSize *
      index::kIndexPageSize);
  std::uint32_t position = start;
  std::vector<std::uint32_t> roots;
  bool built = true;
  for (OrderTag* order : orders) {
    std::uint32_t root = 0;
    if (!buildPages(call, file, file.file, *order, position, root, progress)) {
      built = false;
      break;
    }
    roots.push_back(root);
  }
  built = built && file::fileSync(file.file) && index::raiseChangeCounter(file);
  if (!built) {
    file::fileSeek(file.file, size, 0);
    file::fileWrite(file.file, nullptr, 0);
    file.endOfFile = static_cast<std::uint32_t>(size);
    return Switch::failed;
  }
  file.endOfFile = position;
  bool switched = true;
  for (std::size_t i = 0; i < orders.size() && switched; ++i) switched = switchRoot(file, *orders[i], roots[i], start);
  switched = file::fileSync(file.file) && switched;
  forgetCachedPages(file, orders);
  file.freeHead = 0;  // the old free chain lies among the unused pages now
  return switched ? Switch::done : Switch::failed;
}

// The file is rebuilt under its update lock; in shared use the change
// counter raised on the way out makes every other process drop what it
// cached of the old pages.
bool rebuildFile(MethodCall& call, IndexFile& file, build::BuildProgress& progress) {
  std::vector<OrderTag*> orders = ordersOf(call.wa, &file);
  if (orders.empty()) return true;
  if (!file.compound && orders.size() == 1 && (orders[0]->flags & kOrderCustom) != 0) return true;
  // A lock the caller already holds stays the caller's to release.
  const bool alreadyLocked = file.lockState == kIndexUpdateLocked || file.lockState == kIndexExclusive;
  if (index::lockIndex(call, *orders[0], true) != 0) return false;
  for (OrderTag* order : orders) index::releaseScope(*order);
  // Compound files are rebuilt in exclusive use only; a file object with
  // other users cannot be exchanged under them.
  const FileObject* object = file.file;
  const bool alone = object->useCount == 1 && (object->cache == nullptr || object->cache->useCount == 1);
  Switch rebuilt = Switch::failed;
  // The orders' pending changes reach the file as it is before anything
  // new is written, so a rebuild that fails leaves it as its users left it.
  if (index::writeBackPages(file)) {
    rebuilt = !file.shared && alone ? rebuildIntoNewFile(call, file, orders, progress)
                                    : rebuildInPlace(call, file, orders, progress);
  }
  if (rebuilt == Switch::fileLost) {
    // Nothing is left to read the orders from: they close, their file record with them.
    file.lockState = kIndexUnlocked;
    forgetCachedPages(file, orders);
    for (OrderTag* order : orders) index::closeOrder(call, order->orderNumber);
    return false;
  }
  if (!alreadyLocked) index::unlockIndex(call, orders[0], file.shared != 0);
  return rebuilt == Switch::done;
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
