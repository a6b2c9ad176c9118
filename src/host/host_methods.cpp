/*
 * Copies the driver's method table and replaces the entries that can move an area, and the close,
 * with wrappers that keep the relations in step. A moving wrapper runs the driver's method first
 * and tells the relation graph afterwards, while the close ends the relations first. The wrappers
 * find their task through Task::current, so one must be current.
 */
#include "host/host_methods.h"

#include "host/task.h"

namespace qf::host {

namespace {

// The driver's method `Member` with the host's work after it: the area's
// children learn that their parent moved.
template <class... Args>
struct MovingMethod {
  template <std::uint16_t(QF_CALL* DriverMethodTable::*Member)(WORKAREA*, Args...)>
  static std::uint16_t QF_CALL call(WORKAREA* wa, Args... args) {
    Task* task = Task::current();
    std::uint16_t result = (task->methods().*Member)(wa, args...);
    // The children are told whatever the result was.
    task->relations().parentMoved(wa);
    return result;
  }
};

// Used only inside decltype to deduce Args from a table member, so it needs no body.
template <class... Args>
MovingMethod<Args...> movingMethodOf(std::uint16_t(QF_CALL* DriverMethodTable::*)(WORKAREA*, Args...));

std::uint16_t QF_CALL closeArea(WORKAREA* wa) {
  Task* task = Task::current();
  // Another record that merely carries the same number must not end this area's relations.
  if (wa != nullptr && task->workArea(wa->areaNumber) == wa) task->relations().forgetArea(wa->areaNumber);
  return task->methods().dbfClose(wa);
}

}  // namespace

#define QF_MOVING(name) \
  table.name = &decltype(movingMethodOf(&DriverMethodTable::name))::template call<&DriverMethodTable::name>

DriverMethodTable hostMethodTable(const DriverMethodTable& driver) {
  DriverMethodTable table = driver;
  QF_MOVING(dbfGo);
  QF_MOVING(dbfGoTop);
  QF_MOVING(dbfGoBottom);
  QF_MOVING(dbfSkip);
  QF_MOVING(dbfSkipFilter);
  QF_MOVING(dbfSeek);
  QF_MOVING(dbfAppend);
  QF_MOVING(dbfPutValue);
  QF_MOVING(dbfPutRec);
  QF_MOVING(dbfSetLocate);
  QF_MOVING(dbfPack);
  QF_MOVING(dbfZap);
  table.dbfClose = closeArea;
  return table;
}

#undef QF_MOVING

}  // namespace qf::host
