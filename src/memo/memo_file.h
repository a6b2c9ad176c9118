// The table's memo file: its name, opening it on first use, creating an
// empty one, and the memo lock that serialises writers in shared use.
#pragma once

#include <cstdint>

#include "frame/prologue.h"
#include "table/locking.h"

namespace qf::memo {

// The area's memo file, opened on first use and kept until the table
// closes; null when it cannot be opened. Only with `reportWhyNot` (the open
// of the table) is that reported: a notice 1800 with the memo file's name
// and the reason (missing, read-only, cannot be opened, empty, shorter than
// its header, damaged).
FileObject* memoFileOf(MethodCall& call, bool reportWhyNot = false);
// The block size values are laid out in (a stored 0 counts as 64).
std::uint32_t blockSizeOf(const DbfArea& area);

// The memo file name of a table: its path without extension, with ".FPT".
// `out` holds file::kPathCapacity bytes.
void memoPathOf(char* out, const char* tablePath);
// Creates an empty memo file at `path`, replacing any file there, and closes
// it; false when it could not be made or written (nothing is reported).
bool createMemoFile(const char* path, std::uint16_t blockSize);

// The memo lock, taken for the life of the object when the table is shared.
class MemoLock {
 public:
  MemoLock(const DbfArea& area, FileObject* file);
  ~MemoLock() { release(); }
  MemoLock(const MemoLock&) = delete;
  MemoLock& operator=(const MemoLock&) = delete;

  // Held, or not needed.
  bool granted() const { return file_ == nullptr || held_; }
  // False when a held lock could not be released.
  bool release();

 private:
  FileObject* file_;
  bool held_ = false;
};

}  // namespace qf::memo
