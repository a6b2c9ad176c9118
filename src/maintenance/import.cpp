#include "maintenance/import.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "maintenance/import_lines.h"
#include "maintenance/text_columns.h"
#include "maintenance/transfer_progress.h"
#include "platform/platform.h"
#include "table/dbf_header.h"
#include "table/records.h"
#include "values/value_conversions.h"

namespace qf::maintenance {

namespace {

// A delimited line may carry quotes, blanks and commas around every value;
// past this a line's bytes are dropped (no field could take them).
constexpr std::size_t kLongestDelimitedLine = std::size_t{1} << 20;

class TextFile {
 public:
  explicit TextFile(const char* path) {
    handle_ = platform::openFile(path, platform::FileAccess::readOnly, platform::FileShare::shared,
                                 platform::FileCreate::openExisting)
                  .handle;
  }
  ~TextFile() {
    if (isOpen()) platform::closeFile(handle_);
  }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  bool isOpen() const { return handle_ != platform::kInvalidFile; }
  std::int64_t size() const { return platform::fileSize(handle_); }
  // Reads from the start again, block after block.
  ImportLines::ReadBlock reader() {
    offset_ = 0;
    return [this](std::uint8_t* out, std::size_t count) {
      std::int64_t got = platform::readAt(handle_, offset_, out, count);
      if (got > 0) offset_ += got;
      return got;
    };
  }

 private:
  platform::FileHandle handle_ = platform::kInvalidFile;
  std::int64_t offset_ = 0;
};

bool appendBlank(MethodCall& call) { return dbfAppend(call.wa, 0) != 0; }

// SDF: the line's bytes after the deletion flag, as far as the record goes.
bool importFixedWidthLine(MethodCall& call, std::string_view line) {
  if (!appendBlank(call)) return false;
  DbfArea& area = *call.area;
  std::size_t room = area.recordLength > 0 ? area.recordLength - 1u : 0u;
  std::memcpy(area.recordBuffer + 1, line.data(), std::min(room, line.size()));
  // A line's bytes are no block number of this table's memo file and no
  // binary value: such fields start empty.
  for (std::uint16_t i = 0; i < area.fieldCount; ++i) {
    const FieldEntry& field = area.fieldTable[i];
    if (field.type == 'M') std::memset(area.recordBuffer + field.offset, ' ', field.length);
    else if (table::isBinaryVariableField(field)) std::memset(area.recordBuffer + field.offset, 0, field.length);
  }
  table::markHot(call);
  return true;
}

void storeColumn(DbfArea& area, const FieldEntry& field, std::string_view column) {
  std::uint8_t* bytes = area.recordBuffer + field.offset;
  switch (field.type) {
    case 'C':
    case 'D':
    case 'L':
      std::memcpy(bytes, column.data(), std::min<std::size_t>(field.length, column.size()));
      break;
    case 'F':
    case 'N': {
      char text[values::kMaxNumberWidth + 1];
      int width = std::min<int>(field.length, values::kMaxNumberWidth);
      values::numberToText(values::textToDouble(column.data(), column.size()), width, field.decimals, text);
      std::memcpy(bytes + (field.length - width), text, static_cast<std::size_t>(width));
      break;
    }
    default:
      break;  // no text form to fill it from
  }
}

// Delimited: one column per field that is not a memo; the record is made
// when the first non-empty column comes, so an all-empty line adds none.
bool importDelimitedLine(MethodCall& call, std::string_view line) {
  DbfArea& area = *call.area;
  TextColumns columns(line);
  std::string_view column;
  bool appended = false;
  for (std::uint16_t i = 0; i < area.fieldCount; ++i) {
    const FieldEntry& field = area.fieldTable[i];
    if (field.type == 'M') continue;
    if (!columns.next(column)) break;
    if (column.empty()) continue;
    if (!appended) {
      if (!appendBlank(call)) return false;
      appended = true;
    }
    storeColumn(area, field, column);
  }
  if (appended) table::markHot(call);
  return true;
}

}  // namespace

int importTextFile(MethodCall& call, const char* path, std::uint16_t kind) {
  TextFile file(path);
  if (!file.isOpen()) {
    reportError(kFileOpen, path);
    return 0;
  }
  if (file.size() <= 0) {
    reportError(kFileSeekZeroLength, path);
    return 0;
  }
  TransferProgress progress(*call.task);
  std::int64_t lineCount = 0;
  if (progress.wanted()) lineCount = std::max<std::int64_t>(countLineFeeds(file.reader()), 0);
  const bool fixedWidth = kind == kTextFixedWidth;
  DbfArea& area = *call.area;
  std::size_t longest = fixedWidth ? std::max<std::size_t>(area.recordLength, 1) : kLongestDelimitedLine;
  ImportLines lines(file.reader(), longest);
  std::string_view line;
  std::uint64_t done = 0;
  while (lines.next(line)) {
    bool ok = fixedWidth ? importFixedWidthLine(call, line) : importDelimitedLine(call, line);
    if (!ok) return 0;
    progress.step(++done, static_cast<std::uint64_t>(lineCount));
  }
  if (lines.failed()) {
    reportError(kFileRead, path);
    return 0;
  }
  // The last line's record is written now, so that a failure is this call's.
  if (area.recordHot && table::writePending(call) <= 0) return 0;
  progress.finish();
  return 1;
}

}  // namespace qf::maintenance
