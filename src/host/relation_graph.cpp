/*
 * Keeps the relations between work areas in a list by area number and mirrors them in the drivers
 * of the parent areas. A new relation is checked, handed to the parent's driver and only then
 * listed. When a parent moves, its driver is told to synchronise the children, and the relation
 * services bring that news back here for each child, which passes it on to its own. Calls into a
 * driver that depend on the current area switch to it and back.
 */
#include "host/relation_graph.h"

#include <algorithm>

#include "host/engine.h"
#include "host/task.h"

namespace qf::host {

namespace {

constexpr std::uint16_t kTypeMismatchCode = 6700;  // "XBase expression error: type"

// The area's number as the current one for the length of a call.
class CurrentArea {
 public:
  // The old number is saved before the body overwrites it. The destructor puts it back on every
  // return path, and nested switches unwind in reverse order.
  CurrentArea(TaskContext& context, std::uint16_t number) : context_(context), saved_(context.currentArea) {
    context.currentArea = number;
  }
  ~CurrentArea() { context_.currentArea = saved_; }
  CurrentArea(const CurrentArea&) = delete;
  CurrentArea& operator=(const CurrentArea&) = delete;

 private:
  TaskContext& context_;
  std::uint16_t saved_;
};

// Calls go through the table the area itself carries, not through the task's.
const DriverMethodTable& methodsOf(const WORKAREA* wa) {
  return *static_cast<const DriverMethodTable*>(wa->methodTable);
}

// Numeric text and day numbers are numbers and dates to whoever compares types.
char typeClass(char letter) {
  switch (letter) {
    case 'n': return 'N';
    case 'd': return 'D';
    default: return letter;
  }
}

}  // namespace

WORKAREA* RelationGraph::tableArea(std::uint16_t number) const {
  WORKAREA* wa = task_.workArea(number);
  if (wa == nullptr || wa->dbfArea == nullptr || !isOpenFile(wa->dbfArea->tableFile)) return nullptr;
  return wa;
}

WORKAREA* RelationGraph::childOf(const DBRELINFO* relation) const {
  if (relation == nullptr || relation->child == nullptr) return nullptr;
  WORKAREA* wa = task_.workArea(relation->child->areaNumber);
  return wa == relation->child ? wa : nullptr;
}

// Walks down from the ancestor with a list of areas still to visit; seen keeps an area reached
// through two parents from being walked twice. With relations 1 to 2 and 2 to 3, asking whether 3
// descends from 1 visits 1, 2 and 3 and answers true. An area counts as its own descendant.
bool RelationGraph::descendsFrom(std::uint16_t area, std::uint16_t ancestor) const {
  std::vector<std::uint16_t> waiting{ancestor};
  std::vector<std::uint16_t> seen;
  while (!waiting.empty()) {
    std::uint16_t at = waiting.back();
    waiting.pop_back();
    if (at == area) return true;
    if (std::find(seen.begin(), seen.end(), at) != seen.end()) continue;
    seen.push_back(at);
    for (const HostRelation& r : relations_) {
      if (r.parent == at) waiting.push_back(r.child);
    }
  }
  return false;
}

char RelationGraph::expressionType(std::uint16_t area, const std::string& expression) {
  WORKAREA* wa = tableArea(area);
  if (wa == nullptr) return 0;
  CurrentArea current(task_.context(), area);
  if (!methodsOf(wa).dbfCompile(wa, expression.c_str())) return 0;
  char letter = static_cast<char>(task_.context().resultType);
  // Only the type was wanted, so the compiled expression is given back at once, and the pointer is
  // cleared so that the area does not keep a freed block.
  releaseBlock(wa->resultValue->payload.pointer);
  wa->resultValue->payload.pointer = nullptr;
  return typeClass(letter);
}

bool RelationGraph::handOver(const HostRelation& relation) {
  WORKAREA* parent = tableArea(relation.parent);
  WORKAREA* child = tableArea(relation.child);
  if (parent == nullptr || child == nullptr) return false;
  VALUE compiled{};
  VALUE text{};
  text.type = kValueText;
  // The cap keeps the 16-bit length from wrapping: 65536 bytes would otherwise be stated as 0.
  text.length = static_cast<std::uint16_t>(std::min<std::size_t>(relation.expression.size(), 0xFFFF));
  text.payload.pointer = const_cast<char*>(relation.expression.c_str());
  // The driver keeps its own copy (with the compiled expression): this
  // record is the host's for the call only.
  DBRELINFO record{&compiled, &text, parent, child, nullptr};
  CurrentArea current(task_.context(), relation.parent);
  return methodsOf(parent).dbfSetRel(parent, &record) != 0;
}

RelationGraph::Outcome RelationGraph::check(std::uint16_t parent, std::uint16_t child,
                                            const std::string& expression) {
  WORKAREA* parentArea = tableArea(parent);
  WORKAREA* childArea = tableArea(child);
  if (parentArea == nullptr || childArea == nullptr) return Outcome::noTable;
  // The new relation would close a ring if the parent already stands below the child. With 1
  // related to 2, relating 2 to 1 finds 2 on the way down from 1 and is refused; so is an area
  // related to itself.
  if (descendsFrom(parent, child)) return Outcome::loop;
  char valueType = expressionType(parent, expression);
  if (valueType == 0) return Outcome::refused;
  char wanted = 'N';  // without an order the value names a record
  std::uint16_t order = 0;
  // The result is not tested: order stays 0 when the driver writes nothing, and the child then
  // counts as having no order.
  methodsOf(childArea).dbfOrderInfo(childArea, 1, &order);
  if (order != 0) {
    char key[512] = {};
    if (!methodsOf(childArea).dbfOrderInfo(childArea, 2, key)) return Outcome::refused;
    // The key belongs to the child and is compiled there, while the relation's value was compiled
    // in the parent.
    wanted = expressionType(child, key);
    if (wanted == 0) return Outcome::refused;
  }
  // Both letters have passed through typeClass, so a day number 'd' fits a date key 'D'.
  if (valueType != wanted) {
    task_.recordError(kTypeMismatchCode, nullptr, false);
    return Outcome::typeMismatch;
  }
  return Outcome::related;
}

RelationGraph::Outcome RelationGraph::relate(std::uint16_t parent, std::uint16_t child,
                                             const std::string& expression) {
  if (Outcome checked = check(parent, child, expression); checked != Outcome::related) return checked;
  HostRelation relation{parent, child, expression};
  if (!handOver(relation)) return Outcome::refused;
  // Listed only once the driver has taken it, so a refusal leaves the list as it was.
  relations_.push_back(std::move(relation));
  return Outcome::related;
}

void RelationGraph::clear(std::uint16_t parent) {
  // The driver is called only for an open table that has relations, but the list is emptied of
  // this parent either way.
  if (WORKAREA* wa = tableArea(parent); wa != nullptr && wa->parentRelations != nullptr) {
    CurrentArea current(task_.context(), parent);
    methodsOf(wa).dbfClearRel(wa);
  }
  std::erase_if(relations_, [&](const HostRelation& r) { return r.parent == parent; });
}

void RelationGraph::forgetArea(std::uint16_t area) {
  // The parents are collected first, each once, because the loop below changes relations_ as it
  // goes.
  std::vector<std::uint16_t> parents;
  for (const HostRelation& r : relations_) {
    if (r.child == area && std::find(parents.begin(), parents.end(), r.parent) == parents.end()) {
      parents.push_back(r.parent);
    }
  }
  // A driver ends a parent's relations all at once: the others are set again.
  for (std::uint16_t parent : parents) {
    // These must be copies, since clear erases the originals. When 1 is related to 2 and 3 and
    // area 2 closes, both relations end and 1 to 3 is handed over again.
    std::vector<HostRelation> kept;
    for (const HostRelation& r : relations_) {
      if (r.parent == parent && r.child != area) kept.push_back(r);
    }
    clear(parent);
    for (HostRelation& r : kept) {
      // A relation the driver refuses this time is not listed again, so the list holds only what a
      // driver has accepted.
      if (handOver(r)) relations_.push_back(std::move(r));
    }
  }
  clear(area);
}

void RelationGraph::parentMoved(WORKAREA* parent) {
  // An area that is no parent returns here, so callers may report every move without asking first.
  if (parent == nullptr || parent->parentRelations == nullptr || !isParent(parent->areaNumber)) return;
  CurrentArea current(task_.context(), parent->areaNumber);
  methodsOf(parent).dbfSyncChildren(parent);
}

bool RelationGraph::isParent(std::uint16_t area) const {
  return std::any_of(relations_.begin(), relations_.end(), [&](const HostRelation& r) { return r.parent == area; });
}

std::int32_t RelationGraph::startInChild(DBRELINFO* relation) {
  WORKAREA* child = childOf(relation);
  return child != nullptr ? methodsOf(child).dbfChildStart(child, relation) : 0;
}

std::int32_t RelationGraph::endInChild(DBRELINFO* relation) {
  WORKAREA* child = childOf(relation);
  return child != nullptr ? methodsOf(child).dbfChildEnd(child, relation) : 0;
}

// A child that is a parent too passes the news on: its own children stand
// for a record it has left as well.
std::int32_t RelationGraph::synchroniseChild(DBRELINFO* relation) {
  WORKAREA* child = childOf(relation);
  if (child == nullptr) return 0;
  std::int32_t result = methodsOf(child).dbfChildSync(child, relation);
  // This goes back through the driver's dbfSyncChildren for the next level down; it comes to an
  // end because check admits no loop.
  parentMoved(child);
  return result;
}

// The relation's value is the parent's: its driver evaluates it there.
std::int32_t RelationGraph::evaluateForChild(DBRELINFO* relation) {
  if (relation == nullptr || relation->parent == nullptr) return 0;
  WORKAREA* parent = task_.workArea(relation->parent->areaNumber);
  if (parent != relation->parent) return 0;
  return methodsOf(parent).dbfRelEval(parent, relation);
}

}  // namespace qf::host
