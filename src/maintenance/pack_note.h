// The pack note: a small file beside a table being packed ("T.PK$" beside
// "T.DBF") that says how far the pack got, so that a pack stopped at any
// moment (the process killed, the machine's power gone with the data in
// the system's buffers) loses no record and no memo value, and the next
// PACK finishes what the stopped one began. CHECK reports a note it finds.
//
// Two phases:
// - slide: records 1..packed are final; from record nextRead on the file
//   holds its own records, except the first undo/recordLength of them, whose
//   original bytes the note carries (the chunk being written overlaps them);
//   the records between are copies of moved records or deleted ones.
// - memoSwitch: the compacted memo file ("T.$$$") is complete, and each
//   memo reference of the packed records is moving from its old block to its
//   new one (both listed, record by record); then the compacted file takes
//   the memo file's name.
//
// Layout (little-endian): "QFPACKN1", ten 32-bit words (phase, header
// length, record length, record count, packed, next read, references per
// record, undo bytes, move count, memo undo bytes), the undo bytes, the memo
// undo bytes, the moves (old block, new block), and a 32-bit FNV-1a sum of
// everything before it. It is written to
// "T.PK~" and renamed over the note, so a note is always whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qf::maintenance {

struct MemoMove {
  std::uint32_t oldBlock = 0;
  std::uint32_t newBlock = 0;
};

struct PackNote {
  enum class Phase : std::uint32_t { slide = 1, memoSwitch = 2, conversion = 3 };
  Phase phase = Phase::slide;
  std::uint32_t headerLength = 0;
  std::uint32_t recordLength = 0;
  std::uint32_t recordCount = 0;     // slide: records when the pack began; memoSwitch: records kept
  std::uint32_t packed = 0;
  std::uint32_t nextRead = 1;
  std::vector<std::uint8_t> undo;
  std::vector<std::uint8_t> memoUndo;
  std::uint32_t referencesPerRecord = 0;
  std::vector<MemoMove> moves;
};

// The note's name and the compacted memo file's name beside `tablePath`.
std::string packNotePath(const char* tablePath);
std::string compactedMemoPath(const char* tablePath);

// False when the note could not be written (nothing reported: the caller
// stops before it changes anything the note would have to describe).
bool writePackNote(const char* tablePath, const PackNote& note);

enum class NoteState { none, found, damaged };
NoteState readPackNote(const char* tablePath, PackNote& out);
void removePackNote(const char* tablePath);

// The operating system's form of a driver file name.
std::string systemFileName(const std::string& name);

}  // namespace qf::maintenance
