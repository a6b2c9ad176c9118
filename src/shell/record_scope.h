// Which records a record command works on: the scope words (ALL, NEXT n,
// RECORD n, REST) and the FOR and WHILE conditions taken out of its text, the
// walk over those records, and the lock a change of a shared record needs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/shell.h"

namespace qf::shell {

struct RecordScope {
  enum class Reach { current, all, next, record, rest };
  Reach reach = Reach::current;
  std::int64_t count = 1;          // NEXT n: n; RECORD n: the record number
  std::string forCondition;        // empty: every record
  std::string whileCondition;      // empty: no end before the reach's
  // No clause was given: a command whose default is the current record works
  // on the record it stands on, as it is.
  bool bare() const { return !given; }
  bool given = false;
};

// Takes the scope clauses out of a command's text and leaves the rest (a field
// list, assignments) in `rest`. FOR or WHILE without a scope word reach ALL
// and REST; nothing at all reaches `byDefault`. False after an error printed.
bool parseScope(Shell& shell, const std::string& command, const std::string& text, RecordScope::Reach byDefault,
                RecordScope& scope, std::string& rest);

// Goes to the first (top) or last record; true also when a scope that holds
// no key leaves the table at its end without a report: an empty set is no
// failure. False after a report.
bool goToEdge(Shell& shell, WORKAREA* wa, bool top);

// Stands on each record of the scope in turn and calls `perRecord`; records
// failing FOR are passed over, the first failing WHILE ends the walk, and
// under SET DELETED ON deleted records are not there (but a bare command
// works on the current record whatever it is). At the end of the table the
// walk ends; after NEXT and RECORD it stands on the last record it reached.
// False when a condition could not be evaluated, a move failed or
// `perRecord` returned false (which ends the walk).
bool forEachInScope(Shell& shell, WORKAREA* wa, const RecordScope& scope, const std::function<bool()>& perRecord);

// Runs `change` on the current record. In a shared table a record this area
// has not locked is locked for the change (which reads it again from disk,
// so the change starts from what other processes wrote), written, and
// released; a record, or the file, locked before stays locked. The lock waits
// as SET LOCKWAIT says. False when the lock was not granted or the change or
// its write failed.
bool withRecordLock(Shell& shell, WORKAREA* wa, const std::function<bool()>& change);

// A change of every record in scope, each under its lock as above; without
// any clause, of the current record whatever it is. Each record of the scope
// is changed once, however the change moves it in the controlling order:
// there the scope is taken, in the order as it stands, before the first
// change. Afterwards the table stands where the walk over the scope ended.
bool changeInScope(Shell& shell, WORKAREA* wa, const RecordScope& scope, const std::function<bool()>& change);

}  // namespace qf::shell
