/*
 * Reads memo values in three ways: as host text, as raw bytes from a block, and as movable memory.
 * Text and value reads first go through locateValue, which checks the headers against the file
 * size, and then fetch the data with readData. The raw read skips those checks and simply stops at
 * the end of the file. Only the host text is deciphered, converted and wrapped; the other two
 * return bytes as stored.
 */
#include "memo/memo_reader.h"

#include <algorithm>
#include <cstring>

#include "frame/driver_state.h"
#include "frame/errors.h"
#include "frame/host_memory.h"
#include "memo/memo_file.h"
#include "memo/text_layout.h"
#include "file/file_object.h"
#include "table/cipher_hook_table.h"
#include "table/records.h"

namespace qf::memo {

namespace {

constexpr std::uint16_t kNarrowestWrap = 10;
// Leaves room for the terminator when no soft break is removed, and keeps the request above 0 for
// an empty text.
constexpr std::size_t kTextSlack = 24;

// The record's first byte carries deletion and encryption together: 'E' is a live encrypted
// record, 'D' a deleted one.
bool recordIsEncrypted(const DbfArea& area) {
  std::uint8_t flag = area.recordBuffer[0];
  return flag == 'E' || flag == 'D';
}

// Frees a host block when it goes out of scope.
struct HostBlock {
  explicit HostBlock(std::size_t size) : bytes(static_cast<char*>(hostAllocate(size))) {}
  ~HostBlock() { hostRelease(bytes); }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  char* bytes;
};

// Exactly `count` bytes of the value's data from `skip` on; false after
// reporting 2103 when the file gives fewer.
bool readData(MethodCall& call, const LocatedValue& value, std::size_t skip, void* out, std::size_t count) {
  // An empty value succeeds without touching the file.
  if (count == 0) return true;
  std::int64_t got = file::readAt(call.area->memoFile, value.dataOffset() + static_cast<std::int64_t>(skip), out,
                                   count);
  if (got != static_cast<std::int64_t>(count)) {
    reportError(kMemoRead, nullptr);
    return false;
  }
  return true;
}

}  // namespace

// Works in place and undoes textToStoredForm in reverse: that converts to OEM and then enciphers,
// so deciphering must come first here.
void textFromStoredForm(MethodCall& call, std::uint8_t* text, std::size_t length) {
  DbfArea& area = *call.area;
  if (call.wa->passwordSet && recordIsEncrypted(area)) table::cipherHooks.decryptMemoText(*call.wa, text, length);
  if (area.oemKeys) platform::oemToAnsi(reinterpret_cast<char*>(text), reinterpret_cast<char*>(text), length);
}

char* readText(MethodCall& call, FieldBytes field, std::uint16_t width, std::uint32_t& textLength) {
  textLength = 0;
  LocatedValue value;
  if (!locateValue(call, blockNumberOf(field), value)) return nullptr;
  std::uint32_t length = value.header.length;
  // Tested before allocating: 65518 bytes still pass, 65519 are reported.
  if (length > kMaxTextLength) {
    reportCode(kMemoTooLong);
    return nullptr;
  }
  HostBlock text(length + kTextSlack);
  if (text.bytes == nullptr) {
    reportCode(kMemoAllocation);
    return nullptr;
  }
  if (!readData(call, value, 0, text.bytes, length)) return nullptr;
  textFromStoredForm(call, reinterpret_cast<std::uint8_t*>(text.bytes), length);
  // Old soft breaks go before wrapping, so they cannot mix with the breaks of the new width.
  std::size_t size = removeSoftBreaks(text.bytes, length);
  text.bytes[size] = '\0';
  if (width < kNarrowestWrap) {
    // The copy takes size + 1 bytes to include the terminator, but the reported length leaves it
    // out and stays 0 if the copy fails.
    char* copy = host()->copyText(text.bytes, static_cast<std::uint32_t>(size + 1));
    if (copy != nullptr) textLength = static_cast<std::uint32_t>(size);
    return copy;
  }
  HostBlock wrapped(wrappedCapacity(size));
  if (wrapped.bytes == nullptr) {
    reportCode(kMemoAllocation);
    return nullptr;
  }
  std::size_t wrappedSize = wrapLines(text.bytes, size, width, wrapped.bytes);
  wrapped.bytes[wrappedSize] = '\0';
  char* copy = host()->copyText(wrapped.bytes, static_cast<std::uint32_t>(wrappedSize + 1));
  if (copy != nullptr) textLength = static_cast<std::uint32_t>(wrappedSize);
  return copy;
}

// With 64-byte blocks, block 10 without `raw` starts at 640 + 8 = 648; in a file of 700 bytes a
// count of 100 is cut to 52.
std::int64_t readRaw(MethodCall& call, std::uint32_t block, void* out, std::size_t count, bool raw) {
  if (count == 0) return 0;
  if (call.area->recordNumber > table::recordCount(call)) {
    // Writing one byte is possible because a count of 0 has already returned.
    static_cast<char*>(out)[0] = '\0';
    return 0;
  }
  FileObject* file = memoFileOf(call);
  if (file == nullptr) return 0;
  std::int64_t start = static_cast<std::int64_t>(block) * blockSizeOf(*call.area) +
                       (raw ? 0 : static_cast<std::int64_t>(kBlockHeaderSize));
  std::int64_t size = file::fileSizeOf(file);
  if (size < start) return 0;
  std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), size - start));
  std::int64_t got = wanted > 0 ? file::readAt(file, start, out, wanted) : 0;
  // A failed read also gives 0, so the caller cannot tell it from the end of the file.
  return got > 0 ? got : 0;
}

platform::GlobalHandle readValueData(MethodCall& call, FieldBytes field, std::uint32_t& length, ValueKind& kind) {
  length = 0;
  kind = ValueKind::none;
  LocatedValue value;
  if (!locateValue(call, blockNumberOf(field), value)) return nullptr;
  ValueKind found = value.kind();
  // A blob with header length 116 and marker length 100 yields 100 bytes, read from 16 bytes into
  // the data.
  std::uint32_t size = found == ValueKind::text ? value.header.length : value.marker.length;
  std::size_t skip = found == ValueKind::text ? 0 : kMarkerSize;
  if (found == ValueKind::none) return nullptr;
  // An empty value still gets a one-byte block, so a null handle keeps meaning no value or a
  // failure.
  platform::GlobalHandle memory = platform::globalAlloc(size == 0 ? 1 : size);
  void* bytes = memory != nullptr ? platform::globalLock(memory) : nullptr;
  if (bytes == nullptr) {
    platform::globalFree(memory);
    reportCode(kMemoryWindows);
    return nullptr;
  }
  bool read = readData(call, value, skip, bytes, size);
  // Unlocked on both paths: before the block is freed after a failed read, or before it passes to
  // the caller, who then owns it.
  platform::globalUnlock(memory);
  if (!read) {
    platform::globalFree(memory);
    return nullptr;
  }
  // Set only after a full read, so every null return leaves length 0 and kind none.
  length = size;
  kind = found;
  return memory;
}

}  // namespace qf::memo
