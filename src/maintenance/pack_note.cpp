#include "maintenance/pack_note.h"

#include <cstring>

#include "file/file_names.h"
#include "platform/platform.h"
#include "table/dbf_header.h"

namespace qf::maintenance {

namespace {

constexpr char kMagic[8] = {'Q', 'F', 'P', 'A', 'C', 'K', 'N', '1'};
constexpr std::size_t kWords = 10;
constexpr std::size_t kFixedSize = sizeof kMagic + 4 * kWords;
// No table's chunk or reference list comes near this; a larger number is damage.
constexpr std::uint64_t kMaxNoteBytes = 1ull << 31;

std::uint32_t fnv1a(const std::uint8_t* bytes, std::size_t length) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

std::string sibling(const char* tablePath, const char* extension) {
  char path[file::kPathCapacity];
  file::siblingPath(path, tablePath, extension);
  return path;
}

std::vector<std::uint8_t> encode(const PackNote& note) {
  std::vector<std::uint8_t> bytes(kFixedSize + note.undo.size() + note.memoUndo.size() + 8 * note.moves.size() + 4);
  std::memcpy(bytes.data(), kMagic, sizeof kMagic);
  const std::uint32_t words[kWords] = {static_cast<std::uint32_t>(note.phase),
                                       note.headerLength,
                                       note.recordLength,
                                       note.recordCount,
                                       note.packed,
                                       note.nextRead,
                                       note.referencesPerRecord,
                                       static_cast<std::uint32_t>(note.undo.size()),
                                       static_cast<std::uint32_t>(note.moves.size()),
                                       static_cast<std::uint32_t>(note.memoUndo.size())};
  std::uint8_t* at = bytes.data() + sizeof kMagic;
  for (std::uint32_t word : words) {
    table::writeU32LE(at, word);
    at += 4;
  }
  if (!note.undo.empty()) std::memcpy(at, note.undo.data(), note.undo.size());
  at += note.undo.size();
  if (!note.memoUndo.empty()) std::memcpy(at, note.memoUndo.data(), note.memoUndo.size());
  at += note.memoUndo.size();
  for (const MemoMove& move : note.moves) {
    table::writeU32LE(at, move.oldBlock);
    table::writeU32LE(at + 4, move.newBlock);
    at += 8;
  }
  table::writeU32LE(at, fnv1a(bytes.data(), bytes.size() - 4));
  return bytes;
}

bool decode(const std::vector<std::uint8_t>& bytes, PackNote& note) {
  if (bytes.size() < kFixedSize + 4 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
  if (table::readU32LE(bytes.data() + bytes.size() - 4) != fnv1a(bytes.data(), bytes.size() - 4)) return false;
  std::uint32_t words[kWords];
  for (std::size_t i = 0; i < kWords; ++i) words[i] = table::readU32LE(bytes.data() + sizeof kMagic + 4 * i);
  const std::uint64_t undoBytes = words[7];
  const std::uint64_t moveCount = words[8];
  const std::uint64_t memoUndoBytes = words[9];
  if (kFixedSize + undoBytes + memoUndoBytes + 8 * moveCount + 4 != bytes.size()) return false;
  if (words[0] < static_cast<std::uint32_t>(PackNote::Phase::slide) ||
      words[0] > static_cast<std::uint32_t>(PackNote::Phase::conversion)) {
    return false;
  }
  note.phase = static_cast<PackNote::Phase>(words[0]);
  note.headerLength = words[1];
  note.recordLength = words[2];
  note.recordCount = words[3];
  note.packed = words[4];
  note.nextRead = words[5];
  note.referencesPerRecord = words[6];
  if (note.recordLength == 0 || note.packed >= note.nextRead || undoBytes % note.recordLength != 0) return false;
  const std::uint8_t* at = bytes.data() + kFixedSize;
  note.undo.assign(at, at + undoBytes);
  at += undoBytes;
  note.memoUndo.assign(at, at + memoUndoBytes);
  at += memoUndoBytes;
  note.moves.resize(moveCount);
  for (MemoMove& move : note.moves) {
    move.oldBlock = table::readU32LE(at);
    move.newBlock = table::readU32LE(at + 4);
    at += 8;
  }
  if (note.phase == PackNote::Phase::memoSwitch &&
      static_cast<std::uint64_t>(note.recordCount) * note.referencesPerRecord != moveCount) {
    return false;
  }
  return true;
}

}  // namespace

std::string systemFileName(const std::string& name) {
  std::string out(name.size(), '\0');
  platform::fileNameToSystem(name.data(), out.data(), name.size());
  return out;
}

std::string packNotePath(const char* tablePath) { return sibling(tablePath, ".PK$"); }
std::string compactedMemoPath(const char* tablePath) { return sibling(tablePath, ".$$$"); }

bool writePackNote(const char* tablePath, const PackNote& note) {
  const std::string finalName = systemFileName(packNotePath(tablePath));
  const std::string draftName = systemFileName(sibling(tablePath, ".PK~"));
  std::vector<std::uint8_t> bytes;
  try {
    bytes = encode(note);
  } catch (const std::bad_alloc&) {
    return false;
  }
  platform::OpenResult draft = platform::openFile(draftName.c_str(), platform::FileAccess::readWrite,
                                                  platform::FileShare::exclusive, platform::FileCreate::createAlways);
  if (draft.handle == platform::kInvalidFile) return false;
  const bool written = platform::writeAt(draft.handle, 0, bytes.data(), bytes.size()) ==
                       static_cast<std::int64_t>(bytes.size());
  const bool closed = platform::closeFile(draft.handle);
  if (!written || !closed || !platform::renameFile(draftName.c_str(), finalName.c_str())) {
    platform::deleteFile(draftName.c_str());
    return false;
  }
  return true;
}

NoteState readPackNote(const char* tablePath, PackNote& out) {
  const std::string name = systemFileName(packNotePath(tablePath));
  if (!platform::fileExists(name.c_str())) return NoteState::none;
  platform::OpenResult opened = platform::openFile(name.c_str(), platform::FileAccess::readOnly,
                                                   platform::FileShare::shared, platform::FileCreate::openExisting);
  if (opened.handle == platform::kInvalidFile) return NoteState::damaged;
  const std::int64_t size = platform::fileSize(opened.handle);
  NoteState state = NoteState::damaged;
  if (size > 0 && static_cast<std::uint64_t>(size) <= kMaxNoteBytes) {
    try {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
      if (platform::readAt(opened.handle, 0, bytes.data(), bytes.size()) == size && decode(bytes, out)) {
        state = NoteState::found;
      }
    } catch (const std::bad_alloc&) {
    }
  }
  platform::closeFile(opened.handle);
  return state;
}

void removePackNote(const char* tablePath) {
  platform::deleteFile(systemFileName(packNotePath(tablePath)).c_str());
}

}  // namespace qf::maintenance
