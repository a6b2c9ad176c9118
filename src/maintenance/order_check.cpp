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

// The order of `orders` a checked tree belongs to: by tag name in a
// compound file, the only one otherwise.
OrderTag* orderOfTree(const std::vector<OrderTag*>& orders, const std::string& tree) {
  for (OrderTag* order : orders) {
    if (tree.empty() || tree == order->name) return order;
  }
  return nullptr;
}

class KeyAgreement {
 public:
  KeyAgreement(MethodCall& call, OrderTag& order, const std::string& file, std::int32_t records,
               std::vector<Problem>& out)
      : call_(call), order_(order), file_(file), records_(records), out_(out) {}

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
    out_.push_back({ProblemKind::orderKeys, Severity::damage, file_, order_.name, page, record, text});
  }

  MethodCall& call_;
  OrderTag& order_;
  const std::string& file_;
  std::int32_t records_;
  std::vector<Problem>& out_;
};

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
  auto checked = [&](const index::CheckedTree& tree) {
    OrderTag* order = orderOfTree(orders, tree.name);
    // A tree whose walk stopped short has no key list to compare.
    if (order == nullptr || !agreed || !tree.whole) return;
    KeyAgreement agreement(call, *order, fileName, records, out);
    agreed = agreement.check(*tree.entries);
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
