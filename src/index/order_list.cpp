/*
 * Keeps a work area's numbered table of open orders: index files are opened and read into order
 * records, which are found by number, name or path, made controlling, and closed again. Opening a
 * file builds its records apart from the table and appends them only after all have succeeded, so
 * a failed open can drop them without disturbing the numbers in use. Records of one file share its
 * IndexFile, whose count of open orders decides when the file itself closes. The controlling order
 * is noted both in the area and in the work area, and selecting and closing keep the two in step.
 */
#include "index/order_list.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "file/file_names.h"
#include "file/file_object.h"
#include "frame/host_memory.h"
#include "index/bag_names.h"
#include "index/index_format.h"
#include "index/index_pages.h"
#include "index/order_expressions.h"
#include "index/order_tree.h"
#include "index/pager.h"
#include "index/scope_bound.h"
#include "index/tag_recovery.h"
#include "frame/write_refusal.h"

namespace qf::index {

namespace {

// The result for a file that opened but whose orders could not be set up. Order numbers end at
// 0xFFFE, so it cannot be mistaken for one.
constexpr std::uint16_t kBadBag = 0xFFFF;
// Added to a header's byte position to make its headerId: a header at 1024 gets 1000001024.
constexpr std::uint32_t kHeaderIdBase = 1000000000u;
// Orders an area can number: order numbers are 16-bit and 0 means none.
constexpr std::size_t kMaxOrders = 0xFFFE;

// Text that does not fit is cut, and the terminating zero is written either way: a size of 11
// keeps at most 10 characters. `size` must be at least 1, since size - 1 would wrap at 0.
void copyText(char* out, std::size_t size, const std::string& text) {
  std::size_t n = std::min(size - 1, text.size());
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

std::string upper(std::string text) {
  // toupper takes only unsigned char values and EOF, so a byte above 127 must be converted first
  // where char is signed.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The order's tag name: the directory's key without its blanks, or, for a
// single-order file, the file's base name.
std::string tagNameOf(const char* name) {
  std::string text = name != nullptr ? name : "";
  // More than 12 characters is taken for a file name or path. Anything up to 12 loses its trailing
  // blanks and zeros and is put in upper case, so "name  " becomes "NAME".
  if (text.size() > 12) return baseNameOf(text.c_str());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return upper(text);
}

// Reads the 1024 header bytes at `position`; false after reporting 2102.
bool readHeader(IndexFile& file, std::uint32_t position, std::uint8_t* out) {
  for (std::uint32_t half = 0; half < kOrderHeaderSize; half += kIndexPageSize) {
    // The header spans more than one page. Each page is copied and released before the next is
    // fetched, so a failure may leave `out` partly filled but holds no page.
    PageBuffer* page = getPage(file, position + half, false, nullptr);
    if (page == nullptr) return false;
    std::memcpy(out + half, page->image, kIndexPageSize);
    releasePage(page);
  }
  return true;
}

bool headerInsideFile(const IndexFile& file, std::uint32_t position) {
  // The sum is made in 64 bits: position 0xFFFFFE00 plus 1024 is 0x100000200, past any end of
  // file, while 32 bits would wrap it to 0x200 and let it pass.
  return position % kIndexPageSize == 0 && static_cast<std::uint64_t>(position) + kOrderHeaderSize <= file.endOfFile;
}

// Frees memory only. The callers close the file handle first, because it is reached through this
// record.
void freeIndexFile(IndexFile* file) {
  if (file == nullptr) return;
  closePager(*file);
  if (file->directory != nullptr) {
    // Releases what the directory's record owns; the record itself is a separate allocation and
    // goes next.
    releaseOrderRecord(*file->directory);
    hostRelease(file->directory);
  }
  hostRelease(file->fullPath);
  hostRelease(file);
}

// Opens the tag directory at 0 and reads its keys: the tags' names and
// header positions, in name order.
bool readDirectory(MethodCall& call, IndexFile& file, std::vector<std::pair<std::string, std::uint32_t>>& tags) {
  auto* directory = hostNew<OrderTag>();
  if (directory == nullptr) return false;
  // Hung on the file before it is opened, so that freeIndexFile finds and releases it when a later
  // step fails.
  file.directory = directory;
  if (!openOrderRecord(call, file, *directory, 0, file.baseName)) return false;
  bool tooMany = false;
  // In the directory a key is a tag's name and its record number is the position of that tag's
  // header. Returning false ends the walk early, and `tooMany` tells that the limit was the cause.
  bool walked = walkOrderKeys(file, *directory, [&](const std::uint8_t* key, std::uint32_t record) {
    if (tags.size() >= kMaxOrders) {
      tooMany = true;
      return false;
    }
    // The key has no terminating zero, so its length comes from the directory. Its padding stays
    // on here and is removed by tagNameOf when the tag is opened.
    tags.emplace_back(std::string(reinterpret_cast<const char*>(key), directory->keyLength), record);
    return true;
  });
  if (!walked) return false;
  if (tooMany) {
    reportCode(kIndexFormat);
    return false;
  }
  return true;
}

// The area's array has room for `more` orders behind its count.
bool reserveOrders(WORKAREA* wa, std::size_t more) {
  // One more than the orders themselves, for the unused slot 0: with 3 orders and 2 more, 6 slots
  // are needed, numbered 0 to 5.
  std::size_t needed = static_cast<std::size_t>(wa->orderCount) + more + 1;
  if (needed > kMaxOrders + 1) return false;
  if (wa->orders != nullptr && needed <= wa->orderCapacity) return true;
  auto** grown = hostNew<OrderTag*>(needed);
  // The old array is still in place here, so running out of memory costs the area none of its
  // orders.
  if (grown == nullptr) return false;
  if (wa->orders != nullptr) {
    std::memcpy(grown, wa->orders, sizeof(OrderTag*) * (static_cast<std::size_t>(wa->orderCount) + 1));
    hostRelease(wa->orders);
  }
  wa->orders = grown;
  wa->orderCapacity = static_cast<std::uint16_t>(needed);
  return true;
}

void closeIndexFile(IndexFile* file) {
  if (file != nullptr && isOpenFile(file->file)) file::fileClose(file->file);
}

// Drops what a failed open made: its orders, the file.
void abandonFile(IndexFile* file, std::vector<OrderTag*>& orders) {
  // The pages are dropped first, so that closing the pager in freeIndexFile finds nothing of a
  // failed open to write. The orders follow while file and pager still exist, since releasing a
  // record detaches it from the pager.
  discardPages(*file);
  for (OrderTag* order : orders) {
    releaseOrderRecord(*order);
    hostRelease(order);
  }
  orders.clear();
  closeIndexFile(file);
  freeIndexFile(file);
}

// A path as names compare on every system: case and the separator ignored.
std::string comparablePath(const char* path) {
  std::string text = upper(path != nullptr ? path : "");
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace

// Only the first two payload bytes are written; a caller that wants no result passes null.
void setOrderResult(VALUE* result, std::uint16_t number) {
  if (result != nullptr) std::memcpy(result->payload.bytes, &number, sizeof number);
}

// Counts the slots in use, which may be fewer than orderCount: closing order 2 of 3 leaves
// orderCount at 3 and this count at 2.
std::uint16_t openOrderCount(const WORKAREA* wa) {
  std::uint16_t n = 0;
  if (wa == nullptr || wa->orders == nullptr) return 0;
  for (std::uint16_t i = 1; i <= wa->orderCount; ++i) n += wa->orders[i] != nullptr;
  return n;
}

// Null for 0, for a number past the last order, and for a slot whose order was closed.
OrderTag* orderNumbered(const WORKAREA* wa, std::uint16_t number) {
  if (wa == nullptr || wa->orders == nullptr || number == 0 || number > wa->orderCount) return nullptr;
  return wa->orders[number];
}

// When several files hold the same tag name the lowest order number wins, unless `file` narrows
// the search to one of them. `number` is left untouched when nothing matches.
OrderTag* orderByName(const WORKAREA* wa, const char* name, std::uint16_t* number, const IndexFile* file) {
  if (wa == nullptr || wa->orders == nullptr || name == nullptr) return nullptr;
  std::string wanted = tagNameOf(name);
  for (std::uint16_t i = 1; i <= wa->orderCount; ++i) {
    OrderTag* order = wa->orders[i];
    if (order != nullptr && (file == nullptr || order->file == file) && upper(order->name) == wanted) {
      if (number != nullptr) *number = i;
      return order;
    }
  }
  return nullptr;
}

// Files are reached through their orders, as the work area is searched for no separate list of
// them.
IndexFile* findIndexFile(WORKAREA* wa, const char* fullPath) {
  const std::string wanted = comparablePath(fullPath);
  for (std::uint16_t i = 1; wa->orders != nullptr && i <= wa->orderCount; ++i) {
    OrderTag* order = wa->orders[i];
    if (order != nullptr && order->file != nullptr && comparablePath(order->file->fullPath) == wanted) {
      return order->file;
    }
  }
  return nullptr;
}

// Frees what the record owns, not the record itself, which the caller releases afterwards.
void releaseOrderRecord(OrderTag& order) {
  if (order.file != nullptr && order.file->pager != nullptr) order.file->pager->detach(order);
  releaseScope(order);
  hostRelease(order.keyExpression);
  hostRelease(order.forCondition);
  hostRelease(order.currentKey);
  hostRelease(order.secondKey);
  hostRelease(order.lookupKey);
  hostRelease(order.firstKeyInScope);
  hostRelease(order.lastKeyInScope);
  // A record can be released twice: openOrderRecord does it when a key buffer cannot be had, and
  // abandonFile does it again. Clearing the pointers keeps the second pass from freeing the same
  // memory.
  order.keyExpression = order.forCondition = nullptr;
  order.currentKey = order.secondKey = order.lookupKey = nullptr;
  order.firstKeyInScope = order.lastKeyInScope = nullptr;
}

// Fills a record from the header at `header`. After a failure the record may be partly filled and
// still attached to the pager, so the caller must pass it to releaseOrderRecord before freeing it.
bool openOrderRecord(MethodCall& call, IndexFile& file, OrderTag& order, std::uint32_t header, const char* name) {
  order.file = &file;
  // Its position stack keeps its pages in the file's cache.
  pagerOf(file).attach(order);
  order.headerPosition = header;
  order.headerId = kHeaderIdBase + header;
  order.depth = -1;
  if (!headerInsideFile(file, header)) {
    reportCode(kIndexFormat);
    return false;
  }
  std::uint8_t bytes[kOrderHeaderSize];
  if (!readHeader(file, header, bytes)) return false;
  OrderHeader decoded;
  if (!OrderHeader::decode(std::span<const std::uint8_t, kOrderHeaderSize>(bytes, kOrderHeaderSize), decoded) ||
      (decoded.options & kOptionCompact) == 0) {
    reportCode(kIndexFormat);
    return false;
  }
  order.rootPage = decoded.rootPage;
  order.keyLength = decoded.keyLength;
  order.unique = decoded.unique() ? 1 : 0;
  order.descending = decoded.descending ? 1 : 0;
  order.options = decoded.options;
  order.flags = decoded.custom() ? kOrderCustom : 0;
  // A tag directory is known by the whole options value, not by one bit. It has no expressions to
  // compile, so its key type is set outright and its name is taken as given.
  const bool directory = decoded.options == kOptionTagDirectory;
  copyText(order.name, sizeof order.name, directory ? std::string(name != nullptr ? name : "") : tagNameOf(name));
  if (directory) {
    order.keyType = expr::kKeyCharacter;
  } else {
    OrderExpressions compiled;
    const char* forText = decoded.forExpression.empty() ? nullptr : decoded.forExpression.c_str();
    ReportScope compiling;
    if (!compileOrderExpressions(call, decoded.keyExpression.c_str(), forText, order.name, compiled)) {
      // The compiler names what it could not take; the file and tag say
      // where it stands.
      std::uint16_t code = 0;
      std::string reason;
      // The compiler's report is taken back and made again with the place added: reason R for tag
      // NAME of a.cdx becomes "R (tag NAME of a.cdx)". With no reason, the place stands alone.
      compiling.withdrawFailures(code, reason);
      if (code != 0) {
        std::string where = "tag " + std::string(order.name) + " of " + (file.fullPath != nullptr ? file.fullPath : "");
        reportError(code, (reason.empty() ? where : reason + " (" + where + ")").c_str());
      }
      return false;
    }
    // From here the record owns the compiled blocks, and releaseOrderRecord will free them.
    order.keyExpression = compiled.key;
    order.forCondition = compiled.forCondition;
    order.keyType = compiled.keyType;
    // Numbers and dates are 8 bytes, logicals 1: a header that says
    // otherwise does not describe this key.
    bool fixed = order.keyType != expr::kKeyCharacter;
    std::uint16_t length = order.keyType == expr::kKeyLogical ? expr::kLogicalKeyLength : expr::kNumericKeyLength;
    if (fixed && order.keyLength != length) {
      compiled.release();
      // The blocks were just freed through `compiled`, so the record must forget them or its own
      // release would free them again.
      order.keyExpression = order.forCondition = nullptr;
      reportCode(kIndexFormat);
      return false;
    }
    // These copies may be cut to the size of their fields; compiling has already used the full
    // text.
    copyText(order.keyText, sizeof order.keyText, decoded.keyExpression);
    copyText(order.forText, sizeof order.forText, decoded.forExpression);
  }
  order.pad = padOfKeyType(order.keyType);
  // Members of the packed record are set one by one: their addresses are not aligned.
  order.currentKey = hostNew<std::uint8_t>(order.keyLength + 6u);
  order.secondKey = hostNew<std::uint8_t>(order.keyLength + 6u);
  order.lookupKey = hostNew<std::uint8_t>(order.keyLength + 6u);
  if (order.currentKey == nullptr || order.secondKey == nullptr || order.lookupKey == nullptr) {
    releaseOrderRecord(order);
    return false;
  }
  // One past the page's last byte, the value from which insertIntoLeaf also starts down through
  // the stored key bytes.
  order.currentKeyOffset = kIndexPageSize;
  return true;
}

// On false nothing has changed and the order still belongs to the caller. On true the area holds
// it, and the file's count, which closeOrder takes down again, includes it.
bool appendOrder(WORKAREA* wa, OrderTag* order) {
  if (!reserveOrders(wa, 1)) return false;
  wa->orderCount = static_cast<std::uint16_t>(wa->orderCount + 1);
  wa->orders[wa->orderCount] = order;
  order->orderNumber = wa->orderCount;
  order->file->openOrders = static_cast<std::uint16_t>(order->file->openOrders + 1);
  return true;
}

namespace {

// Returns 1 when the file is open afterwards. `result` gets the number of a single-order file's
// order, 0 for a compound file or an early failure, and kBadBag once the file's contents are being
// read.
std::uint16_t openBag(MethodCall& call, const char* name, VALUE* result) {
  setOrderResult(result, 0);
  WORKAREA* wa = call.wa;
  DbfArea& area = *call.area;
  BagName bag;
  if (!resolveBagName(area, name, bag)) {
    reportError(kFileOpen, name);
    return 0;
  }
  // A file the area has open already: a compound one stays as it is, a
  // single-order one's order becomes controlling.
  auto alreadyOpen = [&](IndexFile* open) -> std::uint16_t {
    if (open->compound) return 1;
    for (std::uint16_t i = 1; i <= wa->orderCount; ++i) {
      if (wa->orders[i] != nullptr && wa->orders[i]->file == open) {
        // Null goes to selectOrder because it would report the order that was controlling before;
        // the caller is to get this order's number.
        if (!selectOrder(call, i, nullptr)) return 0;
        setOrderResult(result, i);
        return 1;
      }
    }
    return 1;
  };
  if (IndexFile* open = findIndexFile(wa, bag.path)) return alreadyOpen(open);
  int mode = (area.shared ? kOpenShared : kOpenExclusive) | (area.readOnly ? kOpenReadOnly : 0);
  char fullPath[file::kPathCapacity];
  FileObject* handle = file::openFile(bag.path, mode, fullPath);
  if (!isOpenFile(handle)) return 0;
  // The name may have said it another way than the open file's full path.
  if (IndexFile* open = findIndexFile(wa, fullPath)) {
    // The area already has this file under its full path, so the second handle is given up and the
    // first one stays in use.
    file::fileClose(handle);
    return alreadyOpen(open);
  }

  auto* file = hostNew<IndexFile>();
  char* path = hostNew<char>(file::kPathCapacity);
  if (file == nullptr || path == nullptr) {
    hostRelease(path);
    hostRelease(file);
    file::fileClose(handle);
    return 0;
  }
  file->owner = wa;
  file->file = handle;
  // The path now belongs to the file record, and freeIndexFile releases both.
  file->fullPath = path;
  std::memcpy(path, fullPath, file::kPathCapacity);
  file->shared = area.shared ? 1 : 0;
  copyText(file->baseName, sizeof file->baseName, baseNameOf(fullPath));
  std::vector<OrderTag*> opened;

  std::int64_t length = file::fileSizeOf(handle);
  // The file must be whole pages, and its length must fit the 32-bit endOfFile: 0xFFFFFE00 is the
  // last multiple of 512 below 4 GiB.
  if (length < 0 || length % kIndexPageSize != 0 || length > 0xFFFFFE00LL) {
    abandonFile(file, opened);
    reportError(kIndexFormat, bag.path);
    return 0;
  }
  file->endOfFile = static_cast<std::uint32_t>(length);
  auto fail = [&]() -> std::uint16_t {
    abandonFile(file, opened);
    reportCode(kIndexFormat);
    setOrderResult(result, kBadBag);
    return 0;
  };
  std::uint8_t first[kOrderHeaderSize];
  if (length < static_cast<std::int64_t>(kOrderHeaderSize) || !readHeader(*file, 0, first)) return fail();
  const std::uint8_t options = first[14];
  const bool compound = (options & kOptionCompound) != 0;
  // The header decides what the file is. A name that claims the other kind makes the open fail
  // instead of being overruled.
  if ((options & kOptionCompact) == 0 || (bag.saysIdx && compound) || (bag.saysCdx && !compound)) return fail();
  file->compound = compound ? 1 : 0;
  file->structural = compound && bag.structural ? 1 : 0;
  file->changeCounter = file->counterSeen = readU32BE(first + 8);

  if (compound) {
    std::vector<std::pair<std::string, std::uint32_t>> tags;
    if (!readDirectory(call, *file, tags)) return fail();
    // Room for all tags is made while failing is still possible, so that the appends below cannot
    // stop halfway through a file.
    if (!reserveOrders(wa, tags.size())) return fail();
    for (const auto& [tag, position] : tags) {
      auto* order = hostNew<OrderTag>();
      if (order == nullptr) return fail();
      // Listed before it is opened, so that fail() also releases a record that was only partly
      // filled.
      opened.push_back(order);
      if (!openOrderRecord(call, *file, *order, position, tag.c_str())) return fail();
    }
    // A file's tags are listed in the order their headers lie in the file.
    std::stable_sort(opened.begin(), opened.end(),
                     [](const OrderTag* a, const OrderTag* b) { return a->headerPosition < b->headerPosition; });
  } else {
    auto* order = hostNew<OrderTag>();
    if (order == nullptr) return fail();
    opened.push_back(order);
    if (!openOrderRecord(call, *file, *order, 0, file->baseName)) return fail();
    if (!reserveOrders(wa, 1)) return fail();
  }
  // Taken before the appends: with 2 orders in the area, a file of 3 tags gets numbers 3 to 5 and
  // its first is 3.
  file->firstOrderNumber = static_cast<std::uint16_t>(wa->orderCount + 1);
  for (OrderTag* order : opened) appendOrder(wa, order);  // room reserved above
  opened.clear();
  if (file->structural) {
    wa->lockScheme = 1;
    // The structural index is there and sound again (made anew, or put
    // back): what refused the writes for its sake is over. One that opens
    // only for reading keeps the table read-only.
    const WriteRefusal* refusal = writeRefusalOf(area);
    if (refusal != nullptr && refusal->kind != RefusalKind::indexReadOnly) liftWriteRefusal(area);
  }
  // Only a newly opened single-order file takes control. A compound one leaves the controlling
  // order as it was and the result at 0.
  if (!file->compound) {
    if (area.controllingOrder != nullptr) selectOrder(call, 0, nullptr);
    selectOrder(call, wa->orderCount, nullptr);
    setOrderResult(result, wa->orderCount);
  }
  call.task->lastIndexFile = file;
  return 1;
}

// What is wrong with a structural index that did not open, for the notice
// and every refused write: what the file's bytes show, else the report
// the open made.
std::string damageOf(const char* path, std::uint16_t code, const std::string& text) {
  TagRecovery recovery = recoverTags(path);
  if (!recovery.damage.empty()) return recovery.damage;
  std::string said = "opening it reported " + std::to_string(code);
  if (!text.empty()) said += " (" + text + ")";
  return said;
}

}  // namespace

std::uint16_t addOrderBag(MethodCall& call, const char* name, VALUE* result) {
  if (name != nullptr && name[0] != '\0') return openBag(call, name, result);
  // The structural index, attached as the table opens: a damaged one must
  // not keep the table from opening (nor from CHECK REPAIR), and the table
  // must not take writes its orders would miss.
  ReportScope attaching;
  // A success that came with a report is handled like a failure. The scope holds such reports so
  // that they can be withdrawn and replaced by one notice.
  if (openBag(call, nullptr, result) != 0 && !attaching.failedHere()) return 1;
  std::uint16_t code = 0;
  std::string text;
  attaching.withdrawFailures(code, text);
  if (code == kMemoryOrb || code == 0) {
    // No memory (or a failure from before): nothing learnt about the file.
    if (code != 0) reportCode(code);
    return 0;
  }
  DbfArea& area = *call.area;
  BagName bag;
  // Resolved again because openBag keeps its own bag name to itself; the path is needed for the
  // refusal and the notice.
  resolveBagName(area, nullptr, bag);
  const std::string reason = std::string(bag.path) + ": " + damageOf(bag.path, code, text) +
                             "; the table takes no writes until CHECK REPAIR rebuilds the index";
  refuseWrites(area, {RefusalKind::indexDamaged, bag.path, reason});
  reportNotice(kIndexFormat, reason.c_str());
  // Counts as success so that the table opens, though writes are now refused. `result` keeps what
  // openBag put there.
  return 1;
}

// `result` receives the number that was controlling before the call, or 0 when there was none.
// Selecting 0 returns to natural order, and a failed call leaves the controlling order in place.
bool selectOrder(MethodCall& call, std::uint16_t number, VALUE* result) {
  WORKAREA* wa = call.wa;
  DbfArea& area = *call.area;
  setOrderResult(result, 0);
  if (number != 0 && openOrderCount(wa) == 0) {
    reportCode(kOrderAreaInvalid);
    return false;
  }
  if (number == 0) {
    if (area.controllingOrder != nullptr) setOrderResult(result, area.controllingOrderNumber);
    area.controllingOrder = nullptr;
    area.controllingOrderNumber = 0;
    wa->controllingOrderNumber = 0;
    resetOrderCaches(call);
    return true;
  }
  if (area.controllingOrder != nullptr) {
    setOrderResult(result, area.controllingOrderNumber);
    // Selecting the order that already controls keeps its caches and its cached key number.
    if (area.controllingOrderNumber == number) return true;
  }
  OrderTag* order = orderNumbered(wa, number);
  if (order == nullptr) {
    reportCode(kOrderAreaInvalid);
    return false;
  }
  // A key number cached while the order last controlled may belong to another record than the
  // current one.
  order->cachedKeyNumber = 0;
  area.controllingOrder = order;
  area.controllingOrderNumber = number;
  wa->controllingOrderNumber = number;
  resetOrderCaches(call);
  return true;
}

bool closeOrder(MethodCall& call, std::uint16_t number) {
  WORKAREA* wa = call.wa;
  DbfArea& area = *call.area;
  OrderTag* order = orderNumbered(wa, number);
  if (order == nullptr) return false;
  // Kept aside because the order is freed before its file is dealt with.
  IndexFile* file = order->file;
  bool closed = true;
  // The area must let go of the order before it is released, or it would go on pointing at freed
  // memory.
  if (area.controllingOrder == order) {
    area.controllingOrder = nullptr;
    area.controllingOrderNumber = 0;
    wa->controllingOrderNumber = 0;
  }
  // The slot is emptied and the other orders keep their numbers. Only empty slots at the end are
  // dropped: of 3 orders, closing 2 leaves orderCount at 3, and closing 3 then brings it to 1.
  wa->orders[number] = nullptr;
  releaseOrderRecord(*order);
  hostRelease(order);
  while (wa->orderCount > 0 && wa->orders[wa->orderCount] == nullptr) --wa->orderCount;
  if (file != nullptr && --file->openOrders == 0) {
    // The last order of the file: its pages go out with it.
    if (!closePager(*file)) closed = false;
    // A failed close is reported and returned, but the file record is freed all the same.
    if (file::fileClose(file->file) < 0) {
      reportCode(kOrderClose);
      closed = false;
    }
    freeIndexFile(file);
  }
  return closed;
}

bool clearOrderList(MethodCall& call) {
  WORKAREA* wa = call.wa;
  if (wa->orders == nullptr) return true;
  resetOrderCaches(call);
  bool closed = true;
  // Runs from the last order down, since closeOrder shortens orderCount as it goes. One failure is
  // remembered and the remaining orders are still closed.
  for (std::uint16_t i = wa->orderCount; i >= 1; --i) {
    if (wa->orders[i] != nullptr && !closeOrder(call, i)) closed = false;
  }
  // The array goes only after the loop, because closeOrder finds its orders through it.
  hostRelease(wa->orders);
  wa->orders = nullptr;
  wa->orderCount = wa->orderCapacity = 0;
  wa->controllingOrderNumber = 0;
  wa->lockScheme = 0;
  call.area->controllingOrder = nullptr;
  call.area->controllingOrderNumber = 0;
  return closed;
}

}  // namespace qf::index
