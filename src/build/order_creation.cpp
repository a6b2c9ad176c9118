// dbfOrderCreate: a new order, as a tag of a compound file (new, or one the
// area has open) or as a single-order file.
#include <cstring>
#include <string>
#include <vector>

#include "build/condition_bitmap_hook_table.h"
#include "build/order_build.h"
#include "build/order_layout.h"
#include "build/tag_directory.h"
#include "file/file_object.h"
#include "frame/host_memory.h"
#include "frame/prologue.h"
#include "index/bag_names.h"
#include "index/index_format.h"
#include "index/index_pages.h"
#include "index/order_expressions.h"
#include "index/order_list.h"
#include "index/order_tree.h"
#include "index/tag_name.h"

namespace qf {

namespace {

constexpr std::size_t kStructuralFlagByte = 28;

// An order keeps its key and FOR texts in its record, and writes its header
// (again at every rebuild) from there: a text longer than the record holds
// would be cut, and a cut text may not compile any more. Both at their
// longest still fit the header's expression area.
static_assert(sizeof(OrderTag::keyText) + sizeof(OrderTag::forText) <= index::kExpressionAreaSize);

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The directory's entries and pages of an open compound file.
bool readOpenDirectory(IndexFile& file, std::vector<build::DirectoryEntry>& entries,
                       std::vector<std::uint32_t>& pages) {
  // The directory is itself an order: its keys are the blank-padded tag names and its record
  // numbers the positions of the tags' headers. The pages of its tree are collected too, so that
  // writeDirectory can use them again.
  OrderTag& directory = *file.directory;
  bool walked = index::walkOrderKeys(file, directory, [&](const std::uint8_t* key, std::uint32_t record) {
    std::string name(reinterpret_cast<const char*>(key), directory.keyLength);
    // For a name of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole name is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    entries.push_back({name, record});
    return true;
  });
  return walked && index::collectTreePages(file, directory, pages);
}

// Pages from the end of what was written on, one after the other.
build::OrderBuilder::Allocate pagesFrom(std::uint32_t& nextFree) {
  return [&nextFree]() {
    std::uint32_t position = nextFree;
    nextFree += index::kIndexPageSize;
    return position;
  };
}

// The new tag, whose header and pages lie past the old end of the open file,
// joins its directory so that a failure or a crash at any moment leaves the
// file with its old tags, or with them and the new one: the tag's pages go
// to disk first, then a new directory tree is written past them (the old
// tree stays as it was), and only then does one write switch to it. A new
// tree of one page has its image written over the old root page, and its
// copy is cut off again; a larger one becomes the directory by the header's
// root, a write of 4 bytes, its old pages left unused. A tag of the same
// name is replaced. False after a report; the file's end is moved past the
// new pages only when a switch was tried.
bool addToDirectory(IndexFile& open, const std::string& tagName, std::uint32_t header, std::uint32_t nextFree) {
  std::vector<build::DirectoryEntry> entries;
  std::vector<std::uint32_t> oldPages;
  if (!file::fileSync(open.file) || !readOpenDirectory(open, entries, oldPages)) return false;
  const std::string key = build::directoryKeyOf(tagName);
  std::erase_if(entries, [&](const build::DirectoryEntry& e) { return build::directoryKeyOf(e.name) == key; });
  entries.push_back({tagName, header});
  const std::uint32_t treeStart = nextFree;
  std::uint32_t root = 0;
  if (!build::writeDirectoryTree(open.file, entries, {}, pagesFrom(nextFree), root) || !file::fileSync(open.file)) {
    return false;
  }
  OrderTag& directory = *open.directory;
  const bool onePage = nextFree - treeStart == index::kIndexPageSize && build::isPageBelow(directory.rootPage, header);
  open.endOfFile = nextFree;
  bool switched = onePage ? build::copyIndexPage(open.file, root, directory.rootPage)
                          : build::writeDirectoryRoot(open.file, root);
  switched = switched && file::fileSync(open.file);
  // The directory's pages changed on disk beside the pager: what it cached
  // of the file is old (the other tags' changes go out first).
  if (index::writeBackPages(open)) index::discardPages(open);
  directory.depth = -1;
  if (!switched) return false;
  if (!onePage) {
    directory.rootPage = root;
  } else if (file::fileSeek(open.file, treeStart, 0) == treeStart && file::fileWrite(open.file, nullptr, 0) == 0) {
    open.endOfFile = treeStart;
  }
  return true;
}

// What the caller asked for, in one form for both kinds of file. keyText and forText point into
// the caller's structures and are not copied, so they are good only while those live; tagName is a
// copy.
struct Request {
  const char* keyText = nullptr;
  const char* forText = nullptr;
  bool descending = false;
  bool unique = false;
  bool custom = false;
  bool compound = false;
  std::string tagName;
  index::BagName bag;
};

bool readRequest(MethodCall& call, const DBORDERCREATEINFO& info, Request& out) {
  DbfArea& area = *call.area;
  out.keyText = info.keyExpression != nullptr ? static_cast<const char*>(info.keyExpression->payload.pointer) : nullptr;
  if (info.condition != nullptr) {
    out.forText = info.condition->forText;
    out.descending = info.condition->descending != 0;
  }
  if (out.forText != nullptr && out.forText[0] == '\0') out.forText = nullptr;
  out.unique = (info.flags & kCreateUnique) != 0;
  out.custom = (info.flags & kCreateCustom) != 0;
  out.compound = info.tagName != nullptr;
  bool named = info.bagName != nullptr && info.bagName[0] != '\0';
  if (out.compound) {
    if (!index::resolveBagName(area, named ? info.bagName : nullptr, out.bag, ".CDX", false)) return false;
    out.tagName = info.tagName;
  } else {
    std::string name = named ? std::string(info.bagName) : index::baseNameOf(area.tablePath);
    if (!index::resolveBagName(area, name.c_str(), out.bag, ".IDX", false)) return false;
    out.tagName = index::baseNameOf(out.bag.path);
  }
  while (!out.tagName.empty() && out.tagName.back() == ' ') out.tagName.pop_back();
  // A single-order file's order is named after the file, cut to a name's
  // length; a tag's name is taken as given, or refused.
  if (!out.compound) out.tagName = out.tagName.substr(0, std::min(out.tagName.size(), index::kMaxTagNameLength));
  out.tagName = upper(out.tagName);
  return true;
}

bool textsFit(const Request& request) {
  return std::strlen(request.keyText) < sizeof(OrderTag::keyText) &&
         (request.forText == nullptr || std::strlen(request.forText) < sizeof(OrderTag::forText));
}

// The file a creation writes to, and how to undo what it wrote.
struct Target {
  FileObject* file = kNoFile;
  IndexFile* open = nullptr;  // the area's open compound file, when adding to it
  bool createdHere = false;
  std::uint32_t oldEnd = 0;
};

// Takes back a failed creation: a file made here is closed and deleted, while an open compound
// file is cut to its old length and stays open. If neither member is set, nothing happens.
void undo(Target& target, const char* path) {
  if (target.createdHere) {
    if (isOpenFile(target.file) && file::fileClose(target.file) < 0) reportCode(kOrderClose);
    file::deleteNamedFile(path);
  } else if (target.open != nullptr) {
    // The pages written past the old end go again.
    file::fileSeek(target.file, target.oldEnd, 0);
    // Writing no bytes ends the file at the current position, so the seek has to come first.
    file::fileWrite(target.file, nullptr, 0);
    target.open->endOfFile = target.oldEnd;
  }
}

std::uint16_t createOrder(MethodCall& call, DBORDERCREATEINFO* info) {
  WORKAREA* wa = call.wa;
  DbfArea& area = *call.area;
  if (info == nullptr) {
    reportCode(kInvalidAddress);
    return 0;
  }
  index::setOrderResult(info->result, 0);
  if (area.readOnly) {
    reportCode(kReadOnly);
    return 0;
  }
  Request request;
  if (!readRequest(call, *info, request)) {
    reportError(kFileCreate, info->bagName);
    return 0;
  }
  if (request.compound && !index::isTagName(request.tagName)) {
    reportCode(kTagNameRequired);
    return 0;
  }
  if (request.keyText == nullptr || request.keyText[0] == '\0') {
    reportError(kExprEvaluation, "");
    return 0;
  }
  if (!textsFit(request)) {
    reportCode(kOrderKeyTooLong);
    return 0;
  }
  if (request.compound && area.shared) {
    reportCode(kNeedExclusive);
    return 0;
  }
  index::OrderExpressions compiled;
  if (!index::compileOrderExpressions(call, request.keyText, request.forText, request.keyText, compiled,
                                      index::CompileReports::compilerReasonThenText)) {
    return 0;
  }
  struct Release {
    index::OrderExpressions& expressions;
    ~Release() { expressions.release(); }
  } release{compiled};
  if (!compiled.forIsLogical) {
    reportCode(kExprMustBeLogical);
    return 0;
  }
  build::KeyShape shape = build::keyShapeOf(compiled.keyType, compiled.resultLength);
  if (shape.keyLength == 0) {
    reportError(kOrderKeyZeroLength, request.bag.path);
    return 0;
  }

  // An open file of that name: a compound one gets the tag; a single-order
  // one is closed and made again.
  IndexFile* open = index::findIndexFile(wa, request.bag.path);
  if (open == nullptr && request.compound && file::fileExistsNamed(request.bag.path)) {
    // A compound file on disk keeps its other tags: it joins the list first.
    if (!index::addOrderBag(call, request.bag.path, nullptr)) return 0;
    open = index::findIndexFile(wa, request.bag.path);
  }
  if (open != nullptr && !open->compound) {
    for (std::uint16_t i = 1; i <= wa->orderCount; ++i) {
      if (wa->orders[i] != nullptr && wa->orders[i]->file == open && !index::closeOrder(call, i)) return 0;
    }
    open = nullptr;
  }

  Target target;
  std::uint32_t header = 0;
  if (open != nullptr) {
    target.open = open;
    target.file = open->file;
    target.oldEnd = open->endOfFile;
    header = open->endOfFile;
    index::unlockIndex(call, nullptr, false);
  } else {
    target.file = file::openFile(request.bag.path, kOpenCreateReplace);
    if (!isOpenFile(target.file)) return 0;
    target.createdHere = true;
    if (request.compound && !build::writeEmptyDirectory(target.file)) {
      undo(target, request.bag.path);
      return 0;
    }
    header = request.compound ? build::kFirstTagHeader : 0;
  }

  build::OrderToBuild wanted{compiled.key, compiled.forCondition, compiled.keyType, shape.keyLength,
                        index::padOfKeyType(compiled.keyType), request.unique};
  // A single-order file's FOR condition is asked of the optimiser first: the
  // other orders may tell which records can pass. The area's own query is
  // left as it is.
  build::ConditionBitmap candidates;
  if (!request.compound && compiled.forCondition != nullptr) {
    candidates = build::conditionBitmapHooks.bitmapOf(call, compiled.forCondition);
    wanted.candidates = candidates.bits;
    wanted.candidateBytes = candidates.bytes;
    wanted.candidatesExact = candidates.exact;
  }
  build::BuildProgress progress(*call.task);
  std::uint32_t nextFree = header + index::kOrderHeaderSize;
  std::uint32_t root = 0;
  index::OrderHeader written;
  bool built = build::buildOrderPages(call, target.file, build::folderOf(request.bag.path), wanted, nextFree, root,
                                      progress);
  hostRelease(candidates.bits);
  if (built) {
    written = build::orderHeaderOf(root, shape.keyLength, request.compound, request.unique, request.custom,
                                   request.descending, request.keyText, request.forText);
    built = build::writeOrderHeader(target.file, header, written);
  }
  if (built && request.compound && open == nullptr) {
    std::vector<build::DirectoryEntry> entries{{request.tagName, header}};
    std::uint32_t directoryRoot = 0;
    built = build::writeDirectory(target.file, entries, {build::kDirectoryRoot}, pagesFrom(nextFree), directoryRoot);
  }
  if (built && open != nullptr && !addToDirectory(*open, request.tagName, header, nextFree)) {
    // Past the switch of the directory's root nothing may be cut off: the
    // file may name the new directory already.
    if (target.oldEnd == open->endOfFile) undo(target, request.bag.path);
    return 0;
  }
  if (!built) {
    undo(target, request.bag.path);
    return 0;
  }

  std::uint16_t number = 0;
  if (open != nullptr) {
    std::uint16_t replaced = 0;
    index::orderByName(wa, request.tagName.c_str(), &replaced, open);
    auto* order = hostNew<OrderTag>();
    if (order == nullptr || !index::openOrderRecord(call, *open, *order, header, request.tagName.c_str()) ||
        !index::appendOrder(wa, order)) {
      if (order != nullptr) {
        index::releaseOrderRecord(*order);
        hostRelease(order);
      }
      return 0;
    }
    number = order->orderNumber;
    if (replaced != 0) index::closeOrder(call, replaced);
  } else {
    if (file::fileClose(target.file) < 0) {
      reportCode(kOrderClose);
      file::deleteNamedFile(request.bag.path);
      return 0;
    }
    VALUE result{};
    if (!index::addOrderBag(call, request.bag.path, &result)) return 0;
    if (request.compound) {
      // The new file's orders came last: the tag is the one of that file.
      const IndexFile* added = wa->orderCount > 0 && wa->orders[wa->orderCount] != nullptr
                                   ? wa->orders[wa->orderCount]->file
                                   : nullptr;
      if (added != nullptr) index::orderByName(wa, request.tagName.c_str(), &number, added);
    } else {
      std::memcpy(&number, result.payload.bytes, sizeof number);
    }
  }
  if (number == 0 || !index::selectOrder(call, number, nullptr)) return 0;
  if (request.compound && request.bag.structural && (area.header[kStructuralFlagByte] & 1) == 0) {
    // The table says it has a structural index, so that others open it too.
    area.header[kStructuralFlagByte] |= 1;
    if (file::writeAt(area.tableFile, kStructuralFlagByte, area.header + kStructuralFlagByte, 1) != 1) {
      reportCode(kFileWrite);
      return 0;
    }
  }
  index::setOrderResult(info->result, number);
  return dbfGoTop(wa) != 0 ? 1 : 0;
}

}  // namespace

extern "C" {

std::uint16_t QF_CALL dbfOrderCreate(WORKAREA* wa, DBORDERCREATEINFO* info) {
  return runMethod(Slot::dbfOrderCreate, wa, [&](MethodCall& call) { return createOrder(call, info); });
}

}  // extern "C"
}  // namespace qf
