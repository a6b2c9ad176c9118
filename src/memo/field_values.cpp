// dbfGetValue and dbfPutValue: one field of the current record between its
// stored text and a typed value, memo fields through the memo file. They live
// in the memo layer, not the table layer below it, because memo fields and
// long variable fields keep their values in the memo file.
#include "memo/field_values.h"

#include <algorithm>
#include <cstring>

#include "frame/driver_state.h"
#include "memo/memo_reader.h"
#include "memo/memo_value.h"
#include "memo/memo_writer.h"
#include "memo/picture_clipboard.h"
#include "file/file_object.h"
#include "table/dbf_header.h"
#include "table/records.h"
#include "values/value_conversions.h"
#include "memo/variable_fields.h"

namespace qf::memo {

namespace {

// Longest field text the conversions look at.
constexpr std::size_t kTextLimit = 1023;
// A stored date is YYYYMMDD: eight characters, with no terminator after them in the record.
constexpr std::size_t kDateTextSize = 8;
// Blobs stored from memory get their marker in front, so that they read back
// as blobs whatever their first bytes are. Hosts have no switch for this.
constexpr bool kBlobHeaderFlag = true;

// Adds the terminator that the conversions rely on; out must hold one byte more than the task's
// dateFormat.
void formatOf(const TaskContext& task, char* out) {
  std::memcpy(out, task.dateFormat, sizeof task.dateFormat);
  out[sizeof task.dateFormat] = '\0';
}

bool isDateLetter(char c) { return c == 'C' || c == 'D' || c == 'M' || c == 'Y'; }

}  // namespace

// Expects eight stored characters and an out of at least kDateDisplaySize bytes. A blank date
// skips the conversion and keeps only the separators of the format: MM/DD/YY gives two spaces, a
// slash, two spaces, a slash and two spaces. Only upper-case C, D, M and Y turn into spaces.
void dateDisplayText(const TaskContext& task, const char* text8, char* out) {
  char format[sizeof task.dateFormat + 1];
  formatOf(task, format);
  if (values::isBlankText(text8, kDateTextSize)) {
    std::size_t i = 0;
    for (; format[i] != '\0' && i + 1 < kDateDisplaySize; ++i) out[i] = isDateLetter(format[i]) ? ' ' : format[i];
    out[i] = '\0';
    return;
  }
  values::dateTextToDisplay(text8, format, out, kDateDisplaySize);
}

// The reverse of dateDisplayText. The put below passes a buffer of exactly eight bytes, so nothing
// may be written past them, not even a terminator.
void dateTextFromDisplay(const TaskContext& task, const char* display, char* out8) {
  char format[sizeof task.dateFormat + 1];
  formatOf(task, format);
  values::displayToDateText(display, format, out8);
}

// Writes the number right-aligned over the whole field, so no byte of the old value stays. It
// changes the record buffer alone; marking the record as changed is left to the caller.
void storeNumberText(std::uint8_t* bytes, std::size_t length, int decimals, double number) {
  char text[values::kMaxNumberWidth + 1];
  int width = static_cast<int>(std::min<std::size_t>(length, values::kMaxNumberWidth));
  // The width is capped first because text holds only kMaxNumberWidth characters and a terminator.
  // A field four bytes wider than that gets four leading spaces; any narrower field gets a pad of
  // 0.
  values::numberToText(number, width, decimals, text);
  // Fields wider than the widest number text keep it at their right end.
  std::size_t pad = length - static_cast<std::size_t>(width);
  std::memset(bytes, ' ', pad);
  std::memcpy(bytes + pad, text, static_cast<std::size_t>(width));
}

// Tests for a null pointer and nothing more: the size of the buffer is the caller's promise. The
// error is reported here, so callers need only stop.
bool callerBufferGiven(const VALUE& value) {
  if (value.payload.pointer != nullptr) return true;
  reportError(kInvalidAddress, nullptr);
  return false;
}

// The buffer must hold length + 1 bytes. The length decides what is copied, since field text in
// the record buffer has no terminator of its own.
void copyToCaller(VALUE& value, const void* text, std::size_t length) {
  auto* out = static_cast<char*>(value.payload.pointer);
  if (length > 0) std::memcpy(out, text, length);
  out[length] = '\0';
}

namespace {

// ----------------------------------------------------------------- get

std::uint16_t ownType(MethodCall& call, const FieldEntry& field, VALUE& value) {
  // Tells the host which type suits the field without fetching the value. The length stays 0 for
  // everything but a memo whose value is found.
  value.memoLength = 0;
  switch (field.type) {
    case 'C':
    case 'V':  // a length without a binary layout: plain text
      value.type = kValueText;
      break;
    case 'D':
      value.type = kValueDayNumber;
      break;
    case 'N':
    case 'F':
      value.type = kValueNumericField;
      break;
    case 'L':
      value.type = kValueLogical;
      break;
    case 'M': {
      LocatedValue memoValue;
      value.type = kValueMemoText;
      // A memo without a value that can be located still answers as memo text, with length 0.
      if (!locateValue(call, blockNumberOf(fieldBytesOf(*call.area, field)), memoValue)) break;
      switch (memoValue.kind()) {
        case ValueKind::picture:
          // Its length too: it is what a caller sizes a blob-contents buffer by.
          value.type = kValuePicture;
          value.memoLength = memoValue.length();
          break;
        case ValueKind::blob:
          value.type = kValueBlob;
          value.memoLength = memoValue.length();
          break;
        case ValueKind::text:
          value.memoLength = memoValue.length();
          break;
        case ValueKind::none:
          break;
      }
      break;
    }
    // The type word is left as it came, so the host gets its own question back as the answer.
    default:
      // A field type the table layer does not convert.
      break;
  }
  return 1;
}

// A get that asks a memo question of another field answers with a notice and
// still succeeds; a put fails.
using Report = void (*)(std::uint16_t code, const char* text);

// The caller passes the reporter that fits it: the gets pass reportNotice, the puts reportError.
// Either way false means that the field must not be treated as a memo.
bool requireMemo(const FieldEntry& field, Report report) {
  if (field.type == 'M') return true;
  report(kMemoFieldRequired, nullptr);
  return false;
}

// The text's length goes into the memo-length word: a text may hold 00 bytes.
void getMemoText(MethodCall& call, const FieldEntry& field, VALUE& value) {
  // Both outputs are cleared first, so that each early return below reads as an empty memo.
  value.payload.pointer = nullptr;
  value.memoLength = 0;
  LocatedValue memoValue;
  FieldBytes bytes = fieldBytesOf(*call.area, field);
  if (!locateValue(call, blockNumberOf(bytes), memoValue)) return;
  ValueKind kind = memoValue.kind();
  // A picture or blob is not handed out as text; the host sees a null pointer and length 0, and
  // can ask for the type to learn why.
  if (kind == ValueKind::picture || kind == ValueKind::blob) return;
  value.payload.pointer = readText(call, bytes, value.length, value.memoLength);
}

void getPicture(MethodCall& call, const FieldEntry& field, VALUE& value) {
  // The picture itself travels by the clipboard, so the payload carries nothing back and is
  // zeroed.
  std::memset(value.payload.bytes, 0, sizeof value.payload.bytes);
  if (!requireMemo(field, reportNotice)) return;
  FieldBytes bytes = fieldBytesOf(*call.area, field);
  // The length word names the window whose clipboard receives the picture.
  if (isPicture(call, bytes)) {
    pictureToClipboard(call, bytes, value.length);
  } else {
    reportNotice(kBitmapRequired, nullptr);
  }
}

// Copies the raw bytes of a memo value into the host's buffer. The buffer must already be large
// enough: the host learns the size from the memoLength of an earlier type question. Text values
// are copied too; only a memo without a value gets the notice.
void getBlobContents(MethodCall& call, const FieldEntry& field, VALUE& value) {
  value.memoLength = 0;
  if (!requireMemo(field, reportNotice)) return;
  FieldBytes bytes = fieldBytesOf(*call.area, field);
  if (kindOf(call, bytes) == ValueKind::none) {
    reportNotice(kBlobRequired, nullptr);
    return;
  }
  std::uint32_t length = 0;
  ValueKind kind = ValueKind::none;
  platform::GlobalHandle data = readValueData(call, bytes, length, kind);
  if (data == nullptr) return;
  if (length > 0 && callerBufferGiven(value)) {
    std::memcpy(value.payload.pointer, platform::globalLock(data), length);
    platform::globalUnlock(data);
  }
  // Set even when the buffer was null, so the host still learns the size it needs. The handle from
  // readValueData belongs to this method and is freed on the way out.
  value.memoLength = length;
  platform::globalFree(data);
}

// Converts the field's stored text into the form named by value.type; the field's own type matters
// only to the date, logical and memo cases. A type that no case handles changes no payload and
// still succeeds.
std::uint16_t getValue(MethodCall& call, const FieldEntry& field, VALUE& value) {
  DbfArea& area = *call.area;
  std::uint16_t type = value.type;
  // For memo text and pictures the length word is input, read further down by getMemoText and
  // getPicture, so the field's width must not overwrite it.
  if (type != kValueMemoText && type != kValuePicture) value.length = field.length;
  const char* text = reinterpret_cast<const char*>(area.recordBuffer + field.offset);
  // Conversions and text copies see at most the first 1023 bytes: a field of 2000 gives 1023 of
  // them.
  std::size_t textLength = std::min<std::size_t>(field.length, kTextLimit);
  // The date conversions read eight bytes, so a shorter date field is not treated as a date;
  // otherwise they would run into the next field.
  bool date = field.type == 'D' && field.length >= kDateTextSize;
  switch (type) {
    case kValueAskType:
      return ownType(call, field, value);
    case kValueInt16:
      value.payload.integer = values::textToInt16(text, textLength);
      break;
    case kValueInt32:
      value.payload.integer = values::textToInt32(text, textLength);
      break;
    case kValueDouble:
      value.payload.number = values::textToDouble(text, textLength);
      break;
    // The payload is written only for a date that converts. For a blank or invalid one it stays as
    // the host passed it.
    case kValueDayNumber: {
      double day = 0;
      if (date && !values::isBlankText(text, kDateTextSize) && values::dateTextToDayNumber(text, &day) == 0) {
        value.payload.integer = static_cast<std::int32_t>(day);
      }
      break;
    }
    case kValueLogical:
      // strchr also finds the terminator of its own string, so a 00 byte in the field would count
      // as true without the last test.
      if (field.type == 'L' && field.length > 0 && std::strchr("TYty", text[0]) != nullptr && text[0] != '\0') {
        value.payload.integer = 1;
      }
      break;
    case kValueText:
      if (callerBufferGiven(value)) {
        // The buffer must hold the field's width and a terminator: 11 bytes for a field of 10.
        // Trailing spaces are kept.
        std::memset(value.payload.pointer, 0, textLength + 1);
        copyToCaller(value, text, textLength);
      }
      break;
    case kValueDateText:
      if (date && callerBufferGiven(value)) {
        char display[kDateDisplaySize];
        dateDisplayText(*call.task, text, display);
        copyToCaller(value, display, std::strlen(display));
      }
      break;
    case kValueMemoText:
      if (requireMemo(field, reportNotice)) getMemoText(call, field, value);
      break;
    case kValuePicture:
      getPicture(call, field, value);
      break;
    case kValueBlobContents:
      getBlobContents(call, field, value);
      break;
    default:
      break;
  }
  return 1;
}

// ----------------------------------------------------------------- put

// The header of an exclusive table with appended records goes to disk before
// its memo file grows.
void writeHeaderFirst(MethodCall& call) {
  DbfArea& area = *call.area;
  if (area.shared) return;
  table::writePendingHeader(call);
}

// Here value.length is the length of the text, not the field's width. All refusals come before the
// first write, so a refused put leaves the old value in place.
std::uint16_t putMemoText(MethodCall& call, const FieldEntry& field, const VALUE& value) {
  if (!requireMemo(field, reportError)) return 0;
  FieldBytes bytes = fieldBytesOf(*call.area, field);
  ValueKind kind = kindOf(call, bytes);
  // Text does not replace a picture or blob: the put is refused with the same code as for a field
  // that is no memo.
  if (kind == ValueKind::picture || kind == ValueKind::blob) {
    reportError(kMemoFieldRequired, nullptr);
    return 0;
  }
  std::size_t length = value.length;
  if (length > kMaxTextLength) {
    reportError(kMemoTooLong, nullptr);
    return 0;
  }
  // An empty text may come with a null pointer.
  if (length > 0 && !callerBufferGiven(value)) return 0;
  writeHeaderFirst(call);
  int written = writeText(call, bytes, static_cast<const char*>(value.payload.pointer), length);
  if (!written) reportError(kMemoWrite, nullptr);
  return written ? 1 : 0;
}

// A picture or blob from the file the payload names.
std::uint16_t putBinaryFile(MethodCall& call, const FieldEntry& field, const VALUE& value, MarkerKind marker) {
  // Reads the whole file into global memory, closes it, and only then writes the memo. Each exit
  // after the open has to close the file, and each one after the allocation has to free the
  // memory.
  if (!requireMemo(field, reportError)) return 0;
  if (!callerBufferGiven(value)) return 0;
  const char* name = static_cast<const char*>(value.payload.pointer);
  FileObject* file = file::openFile(name, kOpenShared | kOpenReadOnly | kOpenSilent);
  if (!isOpenFile(file)) {
    reportError(kFileOpen, name);
    return 0;
  }
  std::int64_t size = file::fileSizeOf(file);
  // An empty file and a failed size query are refused alike, before anything is allocated.
  if (size <= 0) {
    file::fileClose(file);
    reportError(kFileSeekZeroLength, nullptr);
    return 0;
  }
  // A size above 4294967231 bytes is not even tried: memory stays null and the put ends in the
  // out-of-memory report below.
  platform::GlobalHandle memory =
      static_cast<std::uint64_t>(size) <= 0xFFFFFFFFu - 64 ? platform::globalAlloc(static_cast<std::size_t>(size))
                                                           : nullptr;
  void* data = memory != nullptr ? platform::globalLock(memory) : nullptr;
  if (data == nullptr) {
    platform::globalFree(memory);
    file::fileClose(file);
    reportError(kMemoryWindows, nullptr);
    return 0;
  }
  // A short read counts as a failure, so a truncated picture or blob is never stored.
  bool read = file::fileSeek(file, 0, 0) == 0 && file::readChunked(file, data, static_cast<std::size_t>(size)) == size;
  file::fileClose(file);
  int written = 0;
  if (read) {
    written = writeBinary(call, fieldBytesOf(*call.area, field), marker, data,
                                static_cast<std::size_t>(size));
  } else {
    reportError(kFileRead, nullptr);
  }
  platform::globalUnlock(memory);
  platform::globalFree(memory);
  // The writer's own reason, when it gave one, is the one the host hears.
  if (read && !written) reportError(kMemoWrite, nullptr);
  return written ? 1 : 0;
}

// Takes the size from memoLength, because putValue has already replaced the length word with the
// field's width. The word is also an answer: it goes back as 0 when the field is no memo or the
// write fails.
std::uint16_t putBlobContents(MethodCall& call, const FieldEntry& field, VALUE& value) {
  if (!requireMemo(field, reportError)) {
    value.memoLength = 0;
    return 0;
  }
  std::size_t length = value.memoLength;
  if (length > 0 && !callerBufferGiven(value)) return 0;
  int written = writeBinary(call, fieldBytesOf(*call.area, field),
                                  kBlobHeaderFlag ? MarkerKind::blob : MarkerKind::none,
                                  value.payload.pointer, length);
  if (!written) {
    value.memoLength = 0;
    reportError(kMemoWrite, nullptr);
  }
  return written ? 1 : 0;
}

// Left-aligned, cut to the field's width without a report and padded with spaces: in a field of 5,
// abc is stored with two spaces after it and abcdefg as abcde.
void storeText(std::uint8_t* bytes, std::size_t length, const char* text, std::size_t textLength) {
  std::size_t n = std::min(length, textLength);
  std::memcpy(bytes, text, n);
  std::memset(bytes + n, ' ', length - n);
}

// The type of the value, not of the field, picks the stored form: a number put into a character
// field lands there as right-aligned text. Plain values change only the record buffer and fall
// through to markHot; memo types return the result of their own put.
std::uint16_t putValue(MethodCall& call, const FieldEntry& field, VALUE& value) {
  DbfArea& area = *call.area;
  std::uint16_t type = value.type;
  // Memo text keeps the host's length, which putMemoText needs; for other types the host gets the
  // field's width back.
  if (type != kValueMemoText) value.length = field.length;
  value.decimals = field.decimals;
  std::uint8_t* bytes = area.recordBuffer + field.offset;
  std::size_t length = field.length;
  switch (type) {
    case kValueInt16: {
      // Only the first two bytes of the payload are read, so whatever the host left in the rest
      // does not disturb the number.
      std::int16_t number;
      std::memcpy(&number, value.payload.bytes, sizeof number);
      storeNumberText(bytes, length, field.decimals, number);
      break;
    }
    case kValueInt32:
      storeNumberText(bytes, length, field.decimals, value.payload.integer);
      break;
    case kValueDouble:
      storeNumberText(bytes, length, field.decimals, value.payload.number);
      break;
    case kValueDayNumber: {
      char date[kDateTextSize];
      // Converted into a local buffer first: an invalid day number fails with the field still
      // unchanged.
      if (!values::dayNumberToDateText(value.payload.integer, date)) {
        reportCode(kInvalidDate);
        return 0;
      }
      storeText(bytes, length, date, sizeof date);
      break;
    }
    case kValueLogical:
      storeText(bytes, length, value.payload.integer != 0 ? "T" : "F", 1);
      break;
    case kValueText: {
      if (!callerBufferGiven(value)) return 0;
      const char* text = static_cast<const char*>(value.payload.pointer);
      // Reading stops at a 00 byte or at the field's width, so a text at least as long as the
      // field needs no terminator.
      storeText(bytes, length, text, strnlen(text, length));
      break;
    }
    case kValueDateText: {
      if (!callerBufferGiven(value)) return 0;
      char date[kDateTextSize];
      dateTextFromDisplay(*call.task, static_cast<const char*>(value.payload.pointer), date);
      storeText(bytes, length, date, sizeof date);
      break;
    }
    case kValueMemoText:
      return putMemoText(call, field, value);
    case kValuePicture:
      return putBinaryFile(call, field, value, MarkerKind::picture);
    case kValueBlob:
      return putBinaryFile(call, field, value, MarkerKind::blob);
    case kValueBlobContents:
      return putBlobContents(call, field, value);
    default:
      break;
  }
  table::markHot(call);
  return 1;
}

}  // namespace

}  // namespace qf::memo

namespace qf {

extern "C" {

std::uint16_t QF_CALL dbfGetValue(WORKAREA* wa, std::uint16_t field, VALUE* value) {
  return runMethod(Slot::dbfGetValue, wa, [&](MethodCall& call) -> std::uint16_t {
    DbfArea& area = *call.area;
    if (area.recordNumber < 1) {
      reportError(kInvalidRecordNumber, nullptr);
      return 0;
    }
    // Field 0 asks for the whole record as stored. The buffer must hold recordLength bytes, and no
    // terminator is added.
    if (field == 0) {
      if (!memo::callerBufferGiven(*value)) return 0;
      std::memcpy(value->payload.pointer, area.recordBuffer, area.recordLength);
      return 1;
    }
    // A field number outside the table fails without a report, as the host
    // expects; the result 0 says the value was not given.
    if (field > area.fieldCount) return 0;
    // Field numbers start at 1 and the table at 0; the checks above keep the index in range.
    const FieldEntry& entry = area.fieldTable[field - 1];
    value->decimals = entry.decimals;
    // The host counts offsets from 1: an entry at offset 1 in the record buffer is answered as 2.
    value->fieldOffset = static_cast<std::uint16_t>(entry.offset + 1);
    // These fields hold a binary layout rather than text, so they must branch off before getValue
    // would convert their bytes as characters.
    if (table::isBinaryVariableField(entry)) {
      return memo::getVariableValue(call, entry, *value);
    }
    return memo::getValue(call, entry, *value);
  });
}

std::uint16_t QF_CALL dbfPutValue(WORKAREA* wa, std::uint16_t field, VALUE* value) {
  return runMethod(Slot::dbfPutValue, wa, [&](MethodCall& call) -> std::uint16_t {
    DbfArea& area = *call.area;
    if (area.recordNumber < 1) {
      reportError(kInvalidRecordNumber, nullptr);
      return 0;
    }
    // Unlike a get, a put has no whole-record form, so field 0 is refused together with numbers
    // past the last field.
    if (field == 0 || field > area.fieldCount) return 0;  // without a report, as for a get
    const FieldEntry& entry = area.fieldTable[field - 1];
    // The same split as in dbfGetValue, so that a variable field is written in the layout it is
    // read by; putValue would store plain text over it.
    if (table::isBinaryVariableField(entry)) {
      return memo::putVariableValue(call, entry, *value);
    }
    return memo::putValue(call, entry, *value);
  });
}

}  // extern "C"
}  // namespace qf
