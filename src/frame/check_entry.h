// The integrity check as the host reaches it: an exported entry beside the
// method table (the check is no method of the table's fixed list), which
// hands each line of its result to a routine of the caller's.
#pragma once

#include <cstdint>

#include "frame/call.h"
#include "frame/records.h"

namespace qf {

enum CheckLineKind : std::uint16_t {
  kCheckProblem = 1,     // damage found
  kCheckWarning = 2,     // something readers manage
  kCheckRepaired = 3,    // what a repair mended
  kCheckUnrepaired = 4,  // what a repair left, and why
};

// One line of the result. The texts live until the sink returns.
struct CheckLine {
  std::uint16_t kind;         // CheckLineKind
  std::uint16_t problemKind;  // 1 table header, 2 memo reference, 3 index pages, 4 order keys, 5 the structural index; 0 for repairs
  const char* file;           // the file's name; "" when none
  const char* tag;            // "" when no order
  std::uint32_t page;         // index file position; 0 when none
  std::int32_t record;        // 0 when none
  const char* text;           // the problem alone
  const char* line;           // the whole line as the shell prints it
};

using CheckLineSink = void(QF_CALL*)(void* context, const CheckLine* line);

}  // namespace qf

// Checks the current table of `wa` with its memo file and open orders and,
// with `repair` set, mends what it safely can and checks again; each line of
// the result goes to `sink`. 1 when the check ran (whatever it found), 0
// after a report when it could not.
extern "C" QF_EXPORT std::uint16_t QF_CALL qorfoxCheckArea(qf::WORKAREA* wa, std::uint16_t repair,
                                                           qf::CheckLineSink sink, void* context);
