/*
 * Copies a picture from the memo file straight into a global memory block and offers that block to
 * the clipboard. The block is unlocked before the clipboard or an error path uses it, and freed
 * here whatever the outcome.
 */
#include "memo/picture_clipboard.h"

#include "frame/errors.h"
#include "file/file_object.h"

namespace qf::memo {

namespace {

constexpr std::uint32_t kBitmapFileHeaderSize = 14;

}  // namespace

int pictureToClipboard(MethodCall& call, FieldBytes field, platform::WindowHandle window) {
  LocatedValue value;
  if (!locateValue(call, blockNumberOf(field), value) || value.kind() != ValueKind::picture) return 0;
  // The unsigned subtraction below would wrap for a shorter value, and 14 bytes exactly would
  // leave no bitmap.
  if (value.marker.length <= kBitmapFileHeaderSize) return 0;
  std::uint32_t size = value.marker.length - kBitmapFileHeaderSize;
  platform::GlobalHandle bitmap = platform::globalAlloc(size);
  void* bytes = bitmap != nullptr ? platform::globalLock(bitmap) : nullptr;
  if (bytes == nullptr) {
    platform::globalFree(bitmap);
    reportCode(kMemoryWindows);
    return 0;
  }
  // The marker's length counts only the data after it: 1014 gives 1000 bytes to read.
  std::int64_t offset = value.dataOffset() + static_cast<std::int64_t>(kMarkerSize + kBitmapFileHeaderSize);
  bool read = file::readAt(call.area->memoFile, offset, bytes, size) == static_cast<std::int64_t>(size);
  platform::globalUnlock(bitmap);
  if (!read) {
    platform::globalFree(bitmap);
    reportError(kMemoRead, nullptr);
    return 0;
  }
  // The clipboard keeps its own copy.
  bool placed = platform::clipboardPutBitmap(window, bitmap);
  platform::globalFree(bitmap);
  return placed ? 1 : 0;
}

}  // namespace qf::memo
