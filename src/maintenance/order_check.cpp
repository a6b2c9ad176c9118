#include "maintenance/order_check.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#include "file/file_names.h"
#include "file/file_object.h"
#include "frame/errors.h"
#include "index/index_checker.h"
#include "index/index_format.h"
#include "index/index_pages.h"
#include "index/order_position.h"
#include "maintenance/record_walk.h"

namespace qf::maintenance {

namespace {

std::vector<OrderTag*> ordersOf(WORKAREA* wa, const IndexFile* file) {
  std::vector<OrderTag*> orders;
  for (std::uint16_t i = 1; wa->orders != nullptr && i <= wa->orderCount; ++i) {
    if (wa->orders[i] != nullptr && wa->orders[i]->file == file) orders.push_back(wa->orders[i]);
  }
  return orders;
}

std::string nameOf(const char* path) {
  char name[file::kPathCapacity];
  file::namePart(name, path, false, true);
  return name;
}

// The order of `orders` a tree or tag name belongs to: by tag name in a
// compound file, the only one otherwise.
OrderTag* orderOfTree(const std::vector<OrderTag*>& orders, const std::string& tree) {
  for (OrderTag* order : orders) {
    if (tree.empty() || tree == order->name) return order;
  }
  return nullptr;
}

// The order a checked tree belongs to: in a compound file the one opened
// from the tag header the directory entry points at, so that a name the
// directory no longer spells right still finds its order.
OrderTag* orderOfTree(const std::vector<OrderTag*>& orders, const index::CheckedTree& tree) {
  if (tree.headerPosition == 0) return orders.size() == 1 ? orders.front() : orderOfTree(orders, tree.name);
  for (OrderTag* order : orders) {
    if (order->headerPosition == tree.headerPosition) return order;
  }
  return nullptr;
}

// A tag name as text: the bytes that are not printable as \xHH.
std::string shownName(const std::string& name) {
  static const char digits[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      shown += "\\x";
      shown += digits[byte >> 4];
      shown += digits[byte & 15];
    }
  }
  return shown;
}

// The names the directory may hold: what a tag may be called, in upper case
// as every writer stores it.
bool isTagName(const std::string& name) {
  if (name.empty() || name.size() > 10 || name[0] < 'A' || name[0] > 'Z') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

// The directory's entry for a checked tag: a name, one of its own, and the
// name its order was opened under. Empty when all is well.
std::string directoryNameProblem(const index::CheckedTree& tree, const OrderTag* order,
                                 const std::vector<std::string>& namesBefore) {
  const std::string shown = "tag name \"" + shownName(tree.name) + "\"";
  if (!isTagName(tree.name)) {
    return shown + " is not a name (letters, digits and underscore, upper case, starting with a letter, at most 10)";
  }
  if (std::find(namesBefore.begin(), namesBefore.end(), tree.name) != namesBefore.end()) {
    return shown + " is given to two tags";
  }
  if (order != nullptr && tree.name != order->name) {
    return shown + " differs from the name its order was opened under, " + shownName(order->name);
  }
  return "";
}

class KeyAgreement {
 public:
  KeyAgreement(MethodCall& call, OrderTag& order, const std::string& file, std::int32_t records,
               std::vector<Problem>& out)
      : call_(call), order_(order), file_(file), records_(records), out_(out) {}

  // The records of a unique order whose key value has no key while every
  // key the order holds is right (none when the check found otherwise):
  // the upkeep drops the key of a value's holder when it changes, and no
  // other record of the value takes it over, so that order is stale, not
  // damaged. Whether its pages are sound is for the caller to add.
  const std::vector<std::int32_t>& staleValues() const { return stale_; }

  // False when a record cannot be read or its key evaluated (reported).
  bool check(const std::vector<index::CheckedEntry>& entries) {
    // The keys by record number, so that each record finds its own.
    std::vector<std::size_t> byRecord(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) byRecord[i] = i;
    std::stable_sort(byRecord.begin(), byRecord.end(),
                     [&](std::size_t a, std::size_t b) { return entries[a].record < entries[b].record; });
    std::size_t next = 0;
    // A unique order: the first record of each key value among those whose
    // FOR condition holds, and the record whose key holds the value. Which
    // record that is depends on the order of the writes, so any one will do.
    std::unordered_map<std::string, std::int32_t> firstOfKey;
    std::unordered_map<std::string, std::int32_t> keyedBy;
    const bool custom = (order_.flags & kOrderCustom) != 0;
    const bool unique = order_.unique != 0 && !custom;
    std::vector<std::uint8_t> key;
    bool evaluated = forEachRecord(call_, records_, [&](std::int32_t record) {
      std::size_t first = next;
      while (next < byRecord.size() && entries[byRecord[next]].record <= static_cast<std::uint32_t>(record)) ++next;
      // Record 0 has no record to belong to; the page check names it.
      while (first < next && entries[byRecord[first]].record == 0) ++first;
      ReportScope evaluating;
      bool holds = index::currentRecordKeyOf(call_, order_, key);
      if (evaluating.failedHere()) return false;
      std::string own(key.begin(), key.end());
      if (holds && unique) firstOfKey.emplace(own, record);
      for (std::size_t i = first; i < next; ++i) {
        const index::CheckedEntry& entry = entries[byRecord[i]];
        const std::string number = std::to_string(record);
        if (!holds && !custom) {
          problem(entry.page, record, "key of record " + number + " whose FOR condition fails");
        } else if (!holds || entry.key != own) {
          problem(entry.page, record, "key of record " + number + " does not match the record");
        } else if (unique && !keyedBy.emplace(own, record).second) {
          problem(entry.page, record,
                  "key of record " + number + " repeats the key of record " + std::to_string(keyedBy[own]) +
                      " in a unique order");
        }
      }
      if (next - first > 1) {
        problem(entries[byRecord[first]].page, record,
                "record " + std::to_string(record) + " has " + std::to_string(next - first) + " keys");
      }
      if (holds && !custom && !unique && next == first) problem(0, record, "no key for record " + std::to_string(record));
      return true;
    });
    if (evaluated && unique) {
      std::vector<std::int32_t> unkeyed;
      for (const auto& [value, record] : firstOfKey) {
        if (keyedBy.find(value) == keyedBy.end()) unkeyed.push_back(record);
      }
      std::sort(unkeyed.begin(), unkeyed.end());
      // Past-the-table keys are wrong keys too.
      if (keysRight_ && next == byRecord.size()) {
        stale_ = std::move(unkeyed);
        unkeyed.clear();
      }
      for (std::int32_t record : unkeyed) {
        problem(0, record, "no key for record " + std::to_string(record) + " (nor any record of its key value)");
      }
    }
    if (!evaluated) return false;
    for (; next < byRecord.size(); ++next) {
      const index::CheckedEntry& entry = entries[byRecord[next]];
      const auto record = static_cast<std::int32_t>(std::min<std::uint32_t>(entry.record, 0x7FFFFFFF));
      problem(entry.page, record,
              "key of record " + std::to_string(entry.record) + ", past the table's " + std::to_string(records_) +
                  " records");
    }
    return true;
  }

 private:
  void problem(std::uint32_t page, std::int32_t record, const std::string& text) {
    keysRight_ = false;
    out_.push_back({ProblemKind::orderKeys, Severity::damage, file_, order_.name, page, record, text});
  }

  MethodCall& call_;
  OrderTag& order_;
  const std::string& file_;
  std::int32_t records_;
  std::vector<Problem>& out_;
  bool keysRight_ = true;
  std::vector<std::int32_t> stale_;
};

// A unique order's key value without a key: a warning when the order is
// only stale (every key right, its pages sound), damage otherwise.
Problem missingValue(const std::string& file, const OrderTag& order, std::int32_t record, bool stale) {
  const std::string number = std::to_string(record);
  if (!stale) {
    return {ProblemKind::orderKeys, Severity::damage, file, order.name, 0, record,
            "no key for record " + number + " (nor any record of its key value)"};
  }
  Problem problem{ProblemKind::orderKeys, Severity::warning, file, order.name, 0, record,
                  "no key of the value of record " + number +
                      " (a stale unique order: REINDEX or CHECK REPAIR restores it)"};
  problem.rebuildMends = true;
  return problem;
}

// A shared file is read under its index lock, so that no writer changes
// pages while the check walks them.
class FileReadLock {
 public:
  FileReadLock(MethodCall& call, IndexFile& file, OrderTag* order) : call_(call), order_(order) {
    if (order == nullptr || !file.shared || file.lockState != kIndexUnlocked) return;
    locked_ = index::lockIndex(call, *order, false) == 0 && file.lockState != kIndexUnlocked;
    failed_ = !locked_;
  }
  ~FileReadLock() {
    if (locked_) index::unlockIndex(call_, order_, false);
  }
  FileReadLock(const FileReadLock&) = delete;
  FileReadLock& operator=(const FileReadLock&) = delete;
  bool failed() const { return failed_; }

 private:
  MethodCall& call_;
  OrderTag* order_;
  bool locked_ = false;
  bool failed_ = false;
};

// Checks one index file and the agreement of its orders; false after a report.
bool checkIndexFile(MethodCall& call, IndexFile& file, std::int32_t records, std::vector<Problem>& out) {
  std::vector<OrderTag*> orders = ordersOf(call.wa, &file);
  ReportScope locking;
  FileReadLock lock(call, file, orders.empty() ? nullptr : orders.front());
  if (lock.failed()) {
    // A lock that was not granted reports nothing itself; the check says why it stopped.
    if (!locking.failedHere()) reportCode(kLockError);
    return false;
  }
  // The file's bytes as the driver has them: cached pages written first.
  if (!index::writeBackPages(file)) return false;
  const std::string fileName = nameOf(file.fullPath);
  const std::int64_t length = file::fileSizeOf(file.file);
  if (length < 0 || length > std::numeric_limits<std::uint32_t>::max()) {
    out.push_back({ProblemKind::indexPages, Severity::damage, fileName, "", 0, 0,
                   "file length " + std::to_string(length)});
    return true;
  }
  index::PageSource source = [&](std::uint32_t position, std::uint8_t* page) {
    return file::readAt(file.file, position, page, index::kIndexPageSize) ==
           static_cast<std::int64_t>(index::kIndexPageSize);
  };
  auto padOf = [&](const std::string& tag) -> std::uint8_t {
    OrderTag* order = orderOfTree(orders, tag);
    return order != nullptr ? order->pad : ' ';
  };
  bool agreed = true;
  std::vector<std::string> tagNames;
  std::vector<std::pair<OrderTag*, std::vector<std::int32_t>>> stale;
  auto checked = [&](const index::CheckedTree& tree) {
    OrderTag* order = orderOfTree(orders, tree);
    if (tree.headerPosition != 0) {
      std::string wrong = directoryNameProblem(tree, order, tagNames);
      if (!wrong.empty()) {
        out.push_back({ProblemKind::indexPages, Severity::damage, fileName, "", tree.headerPosition, 0,
                       std::string(index::kTagDirectoryTree) + ": " + wrong});
      }
      tagNames.push_back(tree.name);
    }
    // A tree whose walk stopped short has no key list to compare.
    if (order == nullptr || !agreed || !tree.whole) return;
    KeyAgreement agreement(call, *order, fileName, records, out);
    agreed = agreement.check(*tree.entries);
    if (!agreement.staleValues().empty()) stale.emplace_back(order, agreement.staleValues());
  };
  // Keys past the table are the agreement's to name, with the table's count.
  std::vector<index::IndexProblem> found = index::checkIndexFile(
      source, static_cast<std::uint32_t>(length), std::numeric_limits<std::uint32_t>::max(), padOf, checked);
  if (!agreed) return false;
  for (const index::IndexProblem& problem : found) {
    const bool directory = problem.tree == index::kTagDirectoryTree;
    const bool single = problem.tree == index::kSingleOrderTree;
    OrderTag* order = directory ? nullptr : orderOfTree(orders, single ? "" : problem.tree);
    std::string tag = order != nullptr ? order->name : directory || single ? "" : problem.tree;
    std::string text = directory ? problem.tree + ": " + problem.text : problem.text;
    out.push_back({ProblemKind::indexPages, Severity::damage, fileName, tag, problem.page,
                   static_cast<std::int32_t>(std::min<std::uint32_t>(problem.record, 0x7FFFFFFF)), text});
  }
  for (const auto& entry : stale) {
    // Named, not bound: a lambda may not capture a structured binding everywhere yet.
    const OrderTag* order = entry.first;
    const bool pagesSound = std::none_of(found.begin(), found.end(), [&](const index::IndexProblem& problem) {
      return orderOfTree(orders, problem.tree == index::kSingleOrderTree ? "" : problem.tree) == order;
    });
    for (std::int32_t record : entry.second) out.push_back(missingValue(fileName, *order, record, pagesSound));
  }
  return true;
}

}  // namespace

bool checkOrders(MethodCall& call, std::int32_t records, std::vector<Problem>& out) {
  std::vector<IndexFile*> files;
  for (std::uint16_t i = 1; call.wa->orders != nullptr && i <= call.wa->orderCount; ++i) {
    OrderTag* order = call.wa->orders[i];
    if (order != nullptr && std::find(files.begin(), files.end(), order->file) == files.end()) {
      files.push_back(order->file);
    }
  }
  for (IndexFile* file : files) {
    if (!checkIndexFile(call, *file, records, out)) return false;
  }
  return true;
}

}  // namespace qf::maintenance
