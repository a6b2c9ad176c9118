#include "memo/memo_file.h"

#include <cstring>
#include <string>

#include "frame/errors.h"
#include "memo/memo_format.h"
#include "file/file_names.h"
#include "file/file_object.h"
#include "platform/platform.h"

namespace qf::memo {

namespace {

constexpr table::LockRegion kMemoLockRegion{0x40000000u, 1};
constexpr table::LockRegion kAllocationLockRegion{0, 1};

}  // namespace

std::uint32_t blockSizeOf(const DbfArea& area) { return effectiveBlockSize(area.memoBlockSize); }

void memoPathOf(char* out, const char* tablePath) { file::siblingPath(out, tablePath, ".FPT"); }

namespace {

// Opens the area's memo file and reads its header words; null when that
// fails, with `why` saying what stood in the way.
FileObject* openMemo(DbfArea& area, const char* path, const char*& why) {
  // A read-only table never writes its memo file either, so it needs no
  // write access to it, shared or not.
  int mode = kOpenSilent | (area.shared ? kOpenShared : kOpenExclusive) | (area.readOnly ? kOpenReadOnly : 0);
  FileObject* file = file::openFile(path, mode);
  if (!isOpenFile(file)) {
    if (!file::fileExistsNamed(path)) {
      why = "missing";
    } else if (FileObject* reader = area.readOnly ? kNoFile : file::openFile(path, mode | kOpenReadOnly);
               isOpenFile(reader)) {
      file::fileClose(reader);
      why = "read-only";
    } else {
      why = "cannot be opened";
    }
    return nullptr;
  }
  std::uint8_t words[kHeaderWordsSize];
  std::int64_t got = file::readAt(file, 0, words, sizeof words);
  if (got < 0 && area.shared) {
    // Where byte locks are mandatory a writer taking new blocks bars the
    // header's first byte for that moment: the words are read once it is free.
    MemoLock allocation(area, file, MemoLock::Region::allocation);
    if (allocation.granted()) got = file::readAt(file, 0, words, sizeof words);
  }
  why = got <= 0 ? "empty" : got < static_cast<std::int64_t>(sizeof words) ? "shorter than its header" : nullptr;
  FileHeader header;
  if (why == nullptr) {
    header = FileHeader::decode(words);
    // The block size is a 16-bit number; anything wider is not a memo file
    // whose values could be found.
    if (header.blockSize > 0xFFFFu) why = "damaged: no block size";
  }
  if (why != nullptr) {
    file::fileClose(file);
    return nullptr;
  }
  area.memoBlockSize = static_cast<std::uint16_t>(header.blockSize);
  return file;
}

}  // namespace

FileObject* memoFileOf(MethodCall& call, bool reportWhyNot) {
  DbfArea& area = *call.area;
  FileObject* file = area.memoFile;
  if (isOpenFile(file)) return file;
  area.memoFile = kNoFile;
  char path[file::kPathCapacity];
  memoPathOf(path, area.tablePath);
  const char* why = nullptr;
  file = openMemo(area, path, why);
  if (file == nullptr) {
    if (reportWhyNot) {
      // The table stays open; the notice says why its memos read blank. The
      // name as far as it exists is shown as spelt on disk.
      char shown[file::kPathCapacity];
      if (!platform::fullPath(path, shown, sizeof shown)) std::memcpy(shown, path, sizeof shown);
      std::string text = std::string(shown) + " (" + why + ": memo fields are unavailable)";
      reportNotice(kFileOpen, text.c_str());
    }
    return nullptr;
  }
  area.memoFile = file;
  return file;
}

bool createMemoFile(const char* path, std::uint16_t blockSize) {
  FileObject* file = file::openFile(path, kOpenCreateReplace | kOpenSilent);
  if (!isOpenFile(file)) return false;
  std::uint8_t header[kCreatedHeaderSize] = {};
  FileHeader::empty(blockSize).encode(header);
  bool written = file::writeAt(file, 0, header, sizeof header) == static_cast<std::int64_t>(sizeof header);
  return file::fileClose(file) == 0 && written;
}

MemoLock::MemoLock(const DbfArea& area, FileObject* file, Region region)
    : file_(area.shared ? file : nullptr),
      region_(region == Region::allocation ? kAllocationLockRegion : kMemoLockRegion) {
  if (file_ != nullptr) held_ = table::waitForLock(file_, region_) == table::kLockGranted;
}

bool MemoLock::release() {
  if (!held_) return true;
  held_ = false;
  return table::releaseRegion(file_, region_);
}

}  // namespace qf::memo
