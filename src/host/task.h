// A host task: its context record, work buffer, work-area table and the
// error log the driver's reports land in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/method_table.h"
#include "frame/records.h"
#include "host/relation_graph.h"

namespace qf::host {

class DriverModule;

struct ErrorEntry {
  std::uint16_t code = 0;
  bool hasArgument = false;   // reported through slot 24 with a text
  std::string argument;
  std::string message;        // the driver's message text, placeholder filled
};

class Task {
 public:
  explicit Task(DriverModule& driver);
  ~Task();  // closes and frees every work area
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  TaskContext& context() { return *context_; }
  // The driver's method table, as the driver hands it out.
  const DriverMethodTable& methods() const;
  // The same methods as the host's own commands call them: a move of a
  // parent area is followed by its children's synchronisation, and a close
  // ends the relations into the area first (host/host_methods.h).
  const DriverMethodTable& hostMethods() const { return hostMethods_; }
  RelationGraph& relations() { return relations_; }
  DriverModule& driver() { return driver_; }

  // The task whose context the driver receives through slot 18.
  void makeCurrent();
  static Task* current();

  // Work areas, numbered 1 to 249. A new area is entered in the table (kind 1)
  // with its result value; null when the number is taken or out of range.
  WORKAREA* newWorkArea(std::uint16_t number);
  WORKAREA* workArea(std::uint16_t number) const {
    return number < kWorkAreaCount ? table_[number].area : nullptr;
  }
  std::uint16_t freeAreaNumber() const;   // 0 when the table is full
  // Closes the area's table when open and frees the area and its entry.
  void freeWorkArea(std::uint16_t number);
  // Selects the current area (context offset 55).
  void select(std::uint16_t number) { context_->currentArea = number; }

  // Errors the driver reported since the last clear.
  const std::vector<ErrorEntry>& errors() const { return errors_; }
  void clearErrors() { errors_.clear(); }
  void recordError(std::uint16_t code, const char* argument, bool hasArgument);
  std::string formatError(const ErrorEntry& entry) const;

  // The lock-wait prompt (6240): return true to retry, false to give up, in
  // which case the current area's no-wait flag is set so the wait ends.
  std::function<bool()> lockPrompt;
  // A yes/no question to the person at the terminal (replacing a file under
  // SET SAFETY ON); unset when nobody is there to ask, which answers no.
  std::function<bool(const std::string& question)> ask;
  int lockPrompts = 0;
  int beforeFlushCalls = 0;
  int childSyncNotes = 0;

  // Copies handed to the driver through slot 6; the host owns them.
  char* keepText(const char* text, std::uint32_t size);
  void releaseTexts() { texts_.clear(); }

 private:
  DriverModule& driver_;
  std::unique_ptr<TaskContext> context_;
  std::vector<std::uint8_t> workBuffer_;
  std::vector<WorkAreaEntry> table_;
  std::vector<ErrorEntry> errors_;
  std::vector<std::unique_ptr<char[]>> texts_;
  DriverMethodTable hostMethods_;
  RelationGraph relations_{*this};
};

}  // namespace qf::host
