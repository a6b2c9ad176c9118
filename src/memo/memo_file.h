// The table's memo file: its name, opening it on first use, creating an
// empty one, and the locks that serialise writers in shared use.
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

// A lock of the memo file, taken for the life of the object when the table
// is shared. Two regions serve writers:
// - the memo lock, byte 0x40000000, held around every write of a value;
// - the allocation lock, byte 0, the one the other implementation's writers
//   take (and no other) to move the next-free word.
// New blocks are taken holding both, always in that order: the memo lock
// first, the allocation lock inside it and only while the word is read and
// advanced. Writers of this driver then queue on their own byte, and one
// that takes byte 0 alone waits no longer than a word's update; no writer
// holds byte 0 while it waits for the other byte, so none can deadlock.
class MemoLock {
 public:
  enum class Region { writes, allocation };

  MemoLock(const DbfArea& area, FileObject* file, Region region = Region::writes);
  ~MemoLock() { release(); }
  MemoLock(const MemoLock&) = delete;
  MemoLock& operator=(const MemoLock&) = delete;

  // Held, or not needed.
  bool granted() const { return file_ == nullptr || held_; }
  // False when a held lock could not be released.
  bool release();

 private:
  FileObject* file_;
  table::LockRegion region_;
  bool held_ = false;
};

}  // namespace qf::memo
