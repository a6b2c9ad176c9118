#include "memo/memo_writer.h"

#include <algorithm>
#include <cstring>

#include "frame/errors.h"
#include "frame/host_memory.h"
#include "memo/memo_file.h"
#include "platform/platform.h"
#include "file/file_object.h"
#include "table/cipher_hook_table.h"
#include "table/records.h"

namespace qf::memo {

namespace {

// Block numbers are stored as signed 32-bit numbers.
constexpr std::uint64_t kBlockLimit = 0x7FFFFFFFu;
// The largest value whose length a block header can carry.
constexpr std::uint64_t kValueLimit = 0xFFFFFFFFu;

// One write into the memo file: the file, its block size and, in shared use,
// the memo lock, held from before the first header is read until finish().
class ValueWriter {
 public:
  explicit ValueWriter(MethodCall& call) : call_(call), file_(memoFileOf(call)), lock_(*call.area, file_) {}

  bool ready() const { return file_ != nullptr && lock_.granted(); }
  std::uint32_t blockSize() const { return blockSizeOf(*call_.area); }

  // Blocks of the value at `block` that a new value may take over, counted
  // from its stored length; 0 when no intact value is there.
  std::uint64_t reusableBlocks(std::uint32_t block) {
    std::int64_t offset = offsetOf(block);
    std::uint8_t bytes[kBlockHeaderSize];
    if (offset < static_cast<std::int64_t>(kHeaderWordsSize) ||
        file::readAt(file_, offset, bytes, sizeof bytes) != static_cast<std::int64_t>(sizeof bytes)) {
      return 0;
    }
    BlockHeader header = BlockHeader::decode(bytes);
    if (header.absent() || offset + static_cast<std::int64_t>(kBlockHeaderSize + header.length) > fileSize()) return 0;
    return blocksFor(header.length & 0xFFFFu, blockSize());
  }

  // The same for a run without a block header whose length the caller knows.
  std::uint64_t reusableRawBlocks(std::uint32_t block, std::size_t length) {
    std::int64_t offset = offsetOf(block);
    if (offset < static_cast<std::int64_t>(kHeaderWordsSize) ||
        offset + static_cast<std::int64_t>(length) > fileSize()) {
      return 0;
    }
    return blocksFor(length, blockSize());
  }

  // The first block of a value of `blocks` blocks: `reuse` when its
  // `reusable` blocks suffice, else new blocks from the next-free word,
  // taken under the allocation lock as well (see MemoLock). 0 after a
  // report, or without one when the allocation lock was refused or could
  // not be given up (callers report the failed write).
  std::uint32_t place(std::uint64_t blocks, std::uint32_t reuse, std::uint64_t reusable, bool& reused) {
    reused = reuse != 0 && blocks <= reusable;
    if (reused) return reuse;
    MemoLock allocating(*call_.area, file_, MemoLock::Region::allocation);
    if (!allocating.granted()) return 0;
    std::uint32_t first = takeBlocks(blocks);
    return allocating.release() ? first : 0;
  }

  // Advances the next-free word by `blocks`: the first of them, or 0 after a report.
  std::uint32_t takeBlocks(std::uint64_t blocks) {
    std::uint8_t words[kHeaderWordsSize];
    if (file::readAt(file_, 0, words, sizeof words) != static_cast<std::int64_t>(sizeof words)) {
      reportError(kMemoRead, nullptr);
      return 0;
    }
    FileHeader header = FileHeader::decode(words);
    // A next-free word below the end of the file would hand out blocks that
    // hold values; the file's end is the floor.
    std::uint64_t first = std::max<std::uint64_t>(header.nextFree, blocksFor(fileSize(), blockSize()));
    if (first == 0 || first > kBlockLimit || first + blocks > kBlockLimit + 1) {
      reportError(kMemoWrite, nullptr);
      return 0;
    }
    header.nextFree = static_cast<std::uint32_t>(first + blocks);
    header.encode(words);
    if (file::writeAt(file_, 0, words, sizeof words) != static_cast<std::int64_t>(sizeof words)) {
      reportError(kMemoWrite, nullptr);
      return 0;
    }
    return static_cast<std::uint32_t>(first);
  }

  bool write(std::uint32_t block, const void* head, std::size_t headLength, const void* data,
             std::size_t dataLength) {
    std::int64_t offset = offsetOf(block);
    if (headLength > 0 && file::writeAt(file_, offset, head, headLength) != static_cast<std::int64_t>(headLength)) {
      return false;
    }
    return dataLength == 0 || file::writeAt(file_, offset + static_cast<std::int64_t>(headLength), data,
                                             dataLength) == static_cast<std::int64_t>(dataLength);
  }

  bool finish() { return lock_.release(); }

 private:
  std::int64_t offsetOf(std::uint32_t block) const { return static_cast<std::int64_t>(block) * blockSize(); }
  std::int64_t fileSize() const { return file::fileSizeOf(file_); }

  MethodCall& call_;
  FileObject* file_;
  MemoLock lock_;
};

// A host block freed when it goes out of scope.
struct Scratch {
  explicit Scratch(std::size_t size)
      : bytes(size > 0 ? static_cast<std::uint8_t*>(hostAllocate(size)) : nullptr) {}
  ~Scratch() { hostRelease(bytes); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::uint8_t* bytes;
};

bool fitsField(FieldBytes field, std::uint32_t block) {
  std::size_t digits = 1;
  for (std::uint32_t rest = block; rest >= 10; rest /= 10) ++digits;
  return digits <= field.length;
}

// An empty value: a field that holds a block number on an existing record
// is blanked; the old blocks stay where they are.
void blankHeldValue(MethodCall& call, FieldBytes field) {
  if (call.area->recordNumber > table::recordCount(call) || blockNumberOf(field) == 0) return;
  blankField(field);
  table::markHot(call);
}

// A record whose memo value was rewritten in place gets the deletion byte
// its next write would give it.
void normaliseDeletionFlag(MethodCall& call) {
  std::uint8_t* flag = call.area->recordBuffer;
  bool deleted = *flag == '*' || *flag == 'D';
  if (call.wa->passwordSet) *flag = deleted ? 'D' : 'E';
  else *flag = deleted ? '*' : ' ';
}

}  // namespace

bool textToStoredForm(MethodCall& call, const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
  bool oem = call.area->oemKeys != 0;
  bool cipher = call.wa->passwordSet != 0;
  if (!oem && !cipher) return false;
  if (oem) {
    platform::ansiToOem(reinterpret_cast<const char*>(text), reinterpret_cast<char*>(out), length);
  } else {
    std::memcpy(out, text, length);
  }
  if (cipher) table::cipherHooks.encryptMemoText(*call.wa, out, length);
  return true;
}

int writeText(MethodCall& call, FieldBytes field, const char* text, std::size_t length) {
  if (length == 0) {
    blankHeldValue(call, field);
    return 1;
  }
  if (length > kValueLimit - kBlockHeaderSize) return 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(text);
  // The caller's text is never changed: a converted copy goes to the file.
  bool converted = call.area->oemKeys || call.wa->passwordSet;
  Scratch stored(converted ? length : 0);
  if (converted && stored.bytes == nullptr) {
    reportCode(kMemoAllocation);
    return 0;
  }
  if (converted && textToStoredForm(call, data, length, stored.bytes)) data = stored.bytes;

  ValueWriter writer(call);
  if (!writer.ready()) return 0;
  std::uint32_t old = blockNumberOf(field);
  std::uint64_t reusable = old != 0 ? writer.reusableBlocks(old) : 0;
  bool reused = false;
  std::uint32_t block = writer.place(blocksFor(length + kBlockHeaderSize, writer.blockSize()), old, reusable, reused);
  if (block == 0) return 0;
  if (!fitsField(field, block)) {
    reportError(kMemoWrite, nullptr);
    return 0;
  }
  if (reused) normaliseDeletionFlag(call);

  std::uint8_t head[kBlockHeaderSize];
  BlockHeader{kValueType, static_cast<std::uint32_t>(length)}.encode(head);
  if (!writer.write(block, head, sizeof head, data, length)) return 0;
  storeBlockNumber(field, block);
  table::markHot(call);
  return writer.finish() ? 1 : 0;
}

int writeBinary(MethodCall& call, FieldBytes field, MarkerKind marker, const void* data, std::size_t length) {
  if (length == 0) {
    blankHeldValue(call, field);
    return 1;
  }
  std::size_t markerLength = marker == MarkerKind::none ? 0 : kMarkerSize;
  if (length > kValueLimit - kBlockHeaderSize - markerLength) {
    reportError(kFileWrite, nullptr);
    return 0;
  }
  std::size_t total = markerLength + length;
  ValueWriter writer(call);
  if (!writer.ready()) {
    reportError(kFileWrite, nullptr);
    return 0;
  }
  std::uint32_t old = blockNumberOf(field);
  std::uint64_t reusable = old != 0 ? writer.reusableBlocks(old) : 0;
  bool reused = false;
  std::uint32_t block = writer.place(blocksFor(total + kBlockHeaderSize, writer.blockSize()), old, reusable, reused);
  if (block == 0) return 0;
  if (!fitsField(field, block)) {
    reportError(kMemoWrite, nullptr);
    return 0;
  }
  if (reused) normaliseDeletionFlag(call);

  std::uint8_t head[kBlockHeaderSize + kMarkerSize];
  BlockHeader{kValueType, static_cast<std::uint32_t>(total)}.encode(head);
  if (markerLength > 0) Marker{marker, static_cast<std::uint32_t>(length)}.encode(head + kBlockHeaderSize);
  if (!writer.write(block, head, kBlockHeaderSize + markerLength, data, length)) {
    writer.finish();
    reportError(kFileWrite, nullptr);
    return 0;
  }
  storeBlockNumber(field, block);
  table::markHot(call);
  return writer.finish() ? 1 : 0;
}

std::uint32_t writeRaw(MethodCall& call, std::uint32_t oldBlock, std::size_t oldLength, const void* data,
                       std::size_t length) {
  ValueWriter writer(call);
  if (length == 0 || length > kValueLimit || !writer.ready()) {
    reportError(kMemoWrite, nullptr);
    return 0;
  }
  std::uint64_t reusable = oldBlock != 0 ? writer.reusableRawBlocks(oldBlock, oldLength) : 0;
  bool reused = false;
  std::uint32_t block = writer.place(blocksFor(length, writer.blockSize()), oldBlock, reusable, reused);
  if (block == 0) return 0;
  if (!writer.write(block, nullptr, 0, data, length)) {
    writer.finish();
    reportError(kMemoWrite, nullptr);
    return 0;
  }
  if (!writer.finish()) return 0;
  return block;
}

}  // namespace qf::memo
