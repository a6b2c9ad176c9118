// The task's relations, as a host engine keeps them: which area is related to
// which through what expression. The host hands each relation to the
// parent's driver (dbfSetRel), ends them (dbfClearRel), tells the driver when
// a parent moved (dbfSyncChildren) and answers the driver's relation services
// (start, end, synchronise and evaluate). Relations are kept by area number,
// so that nothing here points at an area that was closed or freed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/records.h"

namespace qf::host {

class Task;

struct HostRelation {
  std::uint16_t parent = 0;
  std::uint16_t child = 0;
  std::string expression;
};

class RelationGraph {
 public:
  explicit RelationGraph(Task& task) : task_(task) {}

  enum class Outcome {
    related,
    noTable,       // the parent or the child area has no open table
    loop,          // the child is the parent or leads back to it
    typeMismatch,  // the value does not fit the child's controlling order (6700 logged)
    refused,       // the driver refused it; its reports are logged
  };
  // Relates `parent` to `child` through `expression`, after the parent's
  // relations there are. Checked first: the tables, a loop, the expression
  // compiling in the parent and its type against the child's controlling
  // order's key (a number naming a record when the child has no order). A
  // refused relation leaves the others as they were.
  Outcome relate(std::uint16_t parent, std::uint16_t child, const std::string& expression);
  // The same checks alone: what relate would answer, with nothing changed.
  Outcome check(std::uint16_t parent, std::uint16_t child, const std::string& expression);
  // Ends every relation of `parent`.
  void clear(std::uint16_t parent);
  // Before `area` closes: the relations into it end (their parents keep the
  // rest) and so do its own.
  void forgetArea(std::uint16_t area);

  // After `parent` moved: its children are told (dbfSyncChildren).
  void parentMoved(WORKAREA* parent);
  bool isParent(std::uint16_t area) const;
  // Every relation, parents in the order they were first related.
  const std::vector<HostRelation>& relations() const { return relations_; }

  // The driver's relation services, for the relation's child.
  std::int32_t startInChild(DBRELINFO* relation);
  std::int32_t endInChild(DBRELINFO* relation);
  std::int32_t synchroniseChild(DBRELINFO* relation);
  std::int32_t evaluateForChild(DBRELINFO* relation);

 private:
  // `area` is `ancestor` or one of its descendants along the relations.
  bool descendsFrom(std::uint16_t area, std::uint16_t ancestor) const;
  // Hands one relation to the parent's driver; false when it refused.
  bool handOver(const HostRelation& relation);
  // The value type letter (C, N, D or L) `expression` has in `area`; 0 after
  // the driver's reports.
  char expressionType(std::uint16_t area, const std::string& expression);
  // The work area of `number` when it has an open table.
  WORKAREA* tableArea(std::uint16_t number) const;
  // The relation's child, when it is still one of the task's areas.
  WORKAREA* childOf(const DBRELINFO* relation) const;

  Task& task_;
  std::vector<HostRelation> relations_;
};

}  // namespace qf::host
