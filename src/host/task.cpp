/*
 * Keeps one task's context record, work areas, error log and text copies, plus the process-wide
 * pointer to the current task. A work area enters the table in newWorkArea and leaves it through
 * freeWorkArea, which the destructor runs over the whole table. Both teardown paths make this task
 * current and then put the old one back, so a close acts for the task that owns the area.
 */
#include "host/task.h"

#include <cstring>

#include "host/driver_module.h"
#include "host/engine.h"
#include "host/host_methods.h"

namespace qf::host {

namespace {
Task* gCurrentTask = nullptr;
std::uint32_t gNextTaskId = 1;
}  // namespace

Task::Task(DriverModule& driver)
    : driver_(driver), context_(std::make_unique<TaskContext>()), workBuffer_(kWorkBufferSize),
      table_(kWorkAreaCount), hostMethods_(hostMethodTable(driver.methods())) {
  std::memset(context_.get(), 0, sizeof(TaskContext));
  context_->taskId = gNextTaskId++;
  // The context holds bare pointers into this vector and into table_, so neither may be resized
  // while the task lives.
  context_->workBuffer = workBuffer_.data();
  std::memcpy(context_->dateFormat, "MM/DD/YY", 9);
  context_->lockWait = 1;
  context_->memoBlockSize = 64;
  context_->workAreaTable = table_.data();
  if (gCurrentTask == nullptr) gCurrentTask = this;
}

Task::~Task() {
  Task* previous = gCurrentTask;
  gCurrentTask = this;
  for (std::uint16_t n = 0; n < kWorkAreaCount; ++n) freeWorkArea(n);
  // A task that was itself current leaves null behind, not a pointer to a destroyed object.
  gCurrentTask = previous == this ? nullptr : previous;
}

const DriverMethodTable& Task::methods() const { return driver_.methods(); }

void Task::makeCurrent() { gCurrentTask = this; }
Task* Task::current() { return gCurrentTask; }

WORKAREA* Task::newWorkArea(std::uint16_t number) {
  // Zero is refused because freeAreaNumber returns it to mean a full table.
  if (number == 0 || number >= kWorkAreaCount || table_[number].area != nullptr) return nullptr;
  auto* wa = static_cast<WORKAREA*>(allocateBlock(sizeof(WORKAREA)));
  auto* result = static_cast<VALUE*>(allocateBlock(sizeof(VALUE)));
  if (wa == nullptr || result == nullptr) {
    releaseBlock(wa);
    releaseBlock(result);
    return nullptr;
  }
  wa->task = context_.get();
  wa->methodTable = &driver_.methods();
  wa->areaNumber = number;
  wa->resultValue = result;
  table_[number] = WorkAreaEntry{1, wa};
  return wa;
}

std::uint16_t Task::freeAreaNumber() const {
  for (std::uint16_t n = 1; n < kWorkAreaCount; ++n) {
    if (table_[n].area == nullptr) return n;
  }
  return 0;
}

void Task::freeWorkArea(std::uint16_t number) {
  WORKAREA* wa = workArea(number);
  if (wa == nullptr) return;
  Task* previous = gCurrentTask;
  gCurrentTask = this;
  if (wa->dbfArea != nullptr) {
    std::uint16_t saved = context_->currentArea;
    context_->currentArea = number;
    if (isOpenFile(wa->dbfArea->tableFile)) {
      hostMethods().dbfClose(wa);
    }
    // A table that never got a file is given up by the driver, which then
    // frees the area itself.
    if (table_[number].area == wa && wa->dbfArea != nullptr) methods().dbfRelease(wa);
    context_->currentArea = saved;
  }
  // The close or release may have freed the area already. Compare the table entry before touching
  // wa, or its blocks would be released twice.
  if (table_[number].area == wa) {
    releaseBlock(wa->resultValue);
    releaseBlock(wa);
    table_[number] = WorkAreaEntry{0, nullptr};
  }
  gCurrentTask = previous;
}

void Task::recordError(std::uint16_t code, const char* argument, bool hasArgument) {
  ErrorEntry entry;
  entry.code = code;
  // A null text counts as no argument, whatever the flag says.
  entry.hasArgument = hasArgument && argument != nullptr;
  if (entry.hasArgument) entry.argument = argument;
  entry.message = driver_.formatMessage(code, entry.hasArgument ? argument : nullptr);
  errors_.push_back(std::move(entry));
}

std::string Task::formatError(const ErrorEntry& entry) const {
  return "Error " + std::to_string(entry.code) + ": " + entry.message;
}

char* Task::keepText(const char* text, std::uint32_t size) {
  auto copy = std::make_unique<char[]>(size + 1);
  if (size > 0 && text != nullptr) std::memcpy(copy.get(), text, size);
  copy[size] = '\0';
  // Each text has its own heap block, so pointers given out earlier survive growth of the vector,
  // until releaseTexts.
  texts_.push_back(std::move(copy));
  return texts_.back().get();
}

}  // namespace qf::host
