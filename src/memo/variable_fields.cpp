#include "memo/variable_fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "frame/driver_state.h"
#include "frame/host_memory.h"
#include "memo/field_values.h"
#include "memo/memo_file.h"
#include "memo/memo_format.h"
#include "memo/memo_reader.h"
#include "memo/memo_writer.h"
#include "table/dbf_header.h"
#include "table/records.h"
#include "values/value_conversions.h"

namespace qf::memo {

VariableText::~VariableText() { hostRelease(bytes_); }

std::uint8_t* VariableText::allocate(std::size_t size) {
  hostRelease(bytes_);
  bytes_ = static_cast<std::uint8_t*>(hostAllocate(size));
  return bytes_;
}

namespace {

using Kind = VariableKind;
using Variable = VariableValue;

// Tags of the values a tagged field holds; any other tag up to the longest
// text is the length of a text.
constexpr std::uint16_t kTagDate = 64001;
constexpr std::uint16_t kTagInteger = 64002;
constexpr std::uint16_t kTagLogical = 64003;
constexpr std::uint16_t kTagNumber = 64004;
constexpr std::size_t kLongestText = 64000;
constexpr std::size_t kTailSize = table::kVariableFieldTail;
constexpr std::size_t kTagSize = 2;
constexpr std::size_t kTextLimit = 1023;    // longest text answer into a caller's buffer
constexpr std::uint16_t kCompactDateLength = 3;
constexpr std::uint16_t kIntegerLength = 4;
constexpr std::size_t kNumberSize = 10;     // width, decimals, IEEE double
constexpr std::size_t kDateTextSize = 8;
// Display widths of the type answers, and of a number given without one.
constexpr std::uint16_t kIntegerDisplayLength = 11;
constexpr std::uint8_t kNumberDisplayLength = 20;
constexpr std::uint8_t kNumberDisplayDecimals = 2;

// A field nobody wrote: zeros (a new record) or blanks (a new record of an
// older writer, or the phantom record).
bool isUnwritten(const std::uint8_t* bytes, std::size_t length) {
  return std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == 0; }) ||
         values::isBlankText(reinterpret_cast<const char*>(bytes), length);
}

std::int32_t clampToInt32(double value) {
  if (!(value == value)) return 0;
  double rounded = std::round(value);
  if (rounded <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (rounded >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(rounded);
}

// ----------------------------------------------------------------- compact date and integer

// Bytes 0 and 1 (big-endian) hold year x 2 + month / 8, byte 2 the day plus
// (month mod 8) x 32. Zeros, blanks or no valid date read as the empty date.
std::int32_t readCompactDate(const std::uint8_t* bytes) {
  if (isUnwritten(bytes, kCompactDateLength)) return 0;
  int word = (bytes[0] << 8) | bytes[1];
  int year = word / 2;
  int month = (word % 2) * 8 + bytes[2] / 32;
  int day = bytes[2] % 32;
  return values::dayNumberFromDate(year, month, day);
}

// The empty date is zeros, as a new record holds.
void writeCompactDate(std::uint8_t* bytes, std::int32_t dayNumber) {
  int year = 0, month = 0, day = 0;
  if (dayNumber == 0 || !values::dateFromDayNumber(dayNumber, year, month, day)) {
    std::memset(bytes, 0, kCompactDateLength);
    return;
  }
  int word = year * 2 + month / 8;
  bytes[0] = static_cast<std::uint8_t>(word >> 8);
  bytes[1] = static_cast<std::uint8_t>(word);
  bytes[2] = static_cast<std::uint8_t>(day + (month % 8) * 32);
}

// Four blanks (a new record of an older writer) read as 0, so the integer
// 0x20202020 reads as 0 too.
std::int32_t readInteger(const std::uint8_t* bytes) {
  if (values::isBlankText(reinterpret_cast<const char*>(bytes), kIntegerLength)) return 0;
  return static_cast<std::int32_t>(table::readU32LE(bytes));
}

// ----------------------------------------------------------------- tagged layout

// A field of n bytes: the tag in the last two. A value of up to n - 2 bytes
// lies whole from byte 0; a longer one keeps its first n - 6 bytes there and
// the block number of its rest in the four bytes before the tag.
struct TaggedField {
  std::uint8_t* bytes;
  std::size_t length;

  std::size_t prefix() const { return length - kTailSize; }
  std::size_t room() const { return length - kTagSize; }
  std::uint32_t block() const { return table::readU32LE(bytes + prefix()); }
  std::uint16_t tag() const { return table::readU16LE(bytes + room()); }
  bool unwritten() const { return isUnwritten(bytes, length); }
};

std::size_t sizeOfKind(Kind kind, std::size_t textLength) {
  switch (kind) {
    case Kind::date:
      return kCompactDateLength;
    case Kind::integer:
      return kIntegerLength;
    case Kind::logical:
      return 1;
    case Kind::number:
      return kNumberSize;
    case Kind::text:
      return textLength;
    case Kind::empty:
      break;
  }
  return 0;
}

std::uint16_t tagOf(const Variable& value) {
  switch (value.kind) {
    case Kind::date:
      return kTagDate;
    case Kind::integer:
      return kTagInteger;
    case Kind::logical:
      return kTagLogical;
    case Kind::number:
      return kTagNumber;
    case Kind::text:
      return static_cast<std::uint16_t>(value.textLength);
    case Kind::empty:
      break;
  }
  return 0;
}

// What the field holds, from its tag alone.
struct TaggedShape {
  Kind kind = Kind::empty;
  std::size_t size = 0;   // bytes of the value
  bool damaged = false;   // a tag no writer gives
};

TaggedShape shapeOf(const TaggedField& field) {
  if (field.unwritten()) return {};
  std::uint16_t tag = field.tag();
  switch (tag) {
    case 0:
      return {};
    case kTagDate:
      return {Kind::date, sizeOfKind(Kind::date, 0)};
    case kTagInteger:
      return {Kind::integer, sizeOfKind(Kind::integer, 0)};
    case kTagLogical:
      return {Kind::logical, sizeOfKind(Kind::logical, 0)};
    case kTagNumber:
      return {Kind::number, sizeOfKind(Kind::number, 0)};
    default:
      if (tag > kLongestText) return {Kind::empty, 0, true};
      return {Kind::text, tag};
  }
}

// The value's bytes as the field and the memo file keep them.
struct Run {
  std::uint8_t fixed[kNumberSize] = {};
  const std::uint8_t* bytes = fixed;
  std::size_t size = 0;
};

Run layOut(const Variable& value) {
  Run run;
  run.size = sizeOfKind(value.kind, value.textLength);
  switch (value.kind) {
    case Kind::date:
      writeCompactDate(run.fixed, value.integer);
      break;
    case Kind::integer:
      table::writeU32LE(run.fixed, static_cast<std::uint32_t>(value.integer));
      break;
    case Kind::logical:
      run.fixed[0] = value.integer ? 1 : 0;
      break;
    case Kind::number:
      run.fixed[0] = value.width;
      run.fixed[1] = value.decimals;
      std::memcpy(run.fixed + 2, &value.number, sizeof value.number);
      break;
    case Kind::text:
      run.bytes = reinterpret_cast<const std::uint8_t*>(value.text);
      break;
    case Kind::empty:
      break;
  }
  return run;
}

void decodeRun(Kind kind, const std::uint8_t* bytes, std::size_t size, Variable& out) {
  out.kind = kind;
  switch (kind) {
    case Kind::date:
      out.integer = readCompactDate(bytes);
      break;
    case Kind::integer:
      out.integer = static_cast<std::int32_t>(table::readU32LE(bytes));
      break;
    case Kind::logical:
      out.integer = bytes[0] != 0 ? 1 : 0;
      break;
    case Kind::number:
      out.width = bytes[0];
      out.decimals = bytes[1];
      std::memcpy(&out.number, bytes + 2, sizeof out.number);
      break;
    case Kind::text:
      out.text = reinterpret_cast<const char*>(bytes);
      out.textLength = size;
      break;
    case Kind::empty:
      break;
  }
}

// A rest can only start in a block past the memo file's header.
bool restBlockPlausible(MethodCall& call, std::uint32_t block) {
  return block >= firstFreeBlock(blockSizeOf(*call.area));
}

// The value of a tagged field; the rest of a split value comes from the
// memo file. `prefixOnly` takes a text from the field's first n - 6 bytes
// alone, as keys do. False after reporting 2103 when the tag or the block
// is damaged or the rest cannot be read.
bool readTagged(MethodCall& call, const TaggedField& field, bool prefixOnly, Variable& out, VariableText& holder) {
  TaggedShape shape = shapeOf(field);
  if (shape.damaged) {
    reportError(kMemoRead, nullptr);
    return false;
  }
  if (shape.kind == Kind::empty) return true;
  std::size_t size = shape.kind == Kind::text && prefixOnly ? std::min(shape.size, field.prefix()) : shape.size;
  bool split = size > field.room();
  std::uint8_t* bytes = holder.allocate(size + 1);
  if (bytes == nullptr) {
    reportCode(kMemoryOrb);
    return false;
  }
  std::size_t inField = split ? field.prefix() : size;
  std::memcpy(bytes, field.bytes, inField);
  if (split) {
    std::size_t rest = size - inField;
    std::uint32_t block = field.block();
    if (!restBlockPlausible(call, block) ||
        readRaw(call, block, bytes + inField, rest, true) != static_cast<std::int64_t>(rest)) {
      reportError(kMemoRead, nullptr);
      return false;
    }
    if (shape.kind == Kind::text) textFromStoredForm(call, bytes + inField, rest);
  }
  bytes[size] = 0;
  decodeRun(shape.kind, bytes, size, out);
  return true;
}

// Lays the value out: whole in the field when it fits before the tag, else
// its start in the field and its rest in the memo file (in place of the old
// rest when that has room). Unused bytes before the tag are zeros. 1, or 0
// after a report with the field unchanged.
std::uint16_t writeTagged(MethodCall& call, const TaggedField& field, const Variable& value) {
  Run run = layOut(value);
  TaggedShape old = shapeOf(field);
  std::size_t oldRest = !old.damaged && old.size > field.room() ? old.size - field.prefix() : 0;
  std::uint32_t oldBlock = oldRest > 0 && restBlockPlausible(call, field.block()) ? field.block() : 0;

  std::uint32_t block = 0;
  std::size_t inField = run.size;
  if (run.size > field.room()) {
    inField = field.prefix();
    std::size_t rest = run.size - inField;
    const std::uint8_t* data = run.bytes + inField;
    VariableText converted;
    if (value.kind == Kind::text && (call.area->oemKeys || call.wa->passwordSet)) {
      std::uint8_t* copy = converted.allocate(rest);
      if (copy == nullptr) {
        reportCode(kMemoryOrb);
        return 0;
      }
      if (textToStoredForm(call, data, rest, copy)) data = copy;
    }
    block = writeRaw(call, oldBlock, oldRest, data, rest);
    if (block == 0) {
      reportError(kMemoWrite, nullptr);
      return 0;
    }
  }
  std::memmove(field.bytes, run.bytes, inField);
  std::memset(field.bytes + inField, 0, field.room() - inField);
  if (block != 0) table::writeU32LE(field.bytes + field.prefix(), block);
  table::writeU16LE(field.bytes + field.room(), tagOf(value));
  return 1;
}

// ----------------------------------------------------------------- answers

// The field's value as it stands; false after a report, with `out` empty.
bool readVariable(MethodCall& call, const FieldEntry& entry, Variable& out, VariableText& holder) {
  std::uint8_t* bytes = call.area->recordBuffer + entry.offset;
  out = Variable{};
  if (entry.length == kCompactDateLength) {
    out.kind = Kind::date;
    out.integer = readCompactDate(bytes);
    return true;
  }
  if (entry.length == kIntegerLength) {
    out.kind = Kind::integer;
    out.integer = readInteger(bytes);
    return true;
  }
  if (readTagged(call, TaggedField{bytes, entry.length}, call.wa->keyEvaluation != 0, out, holder)) return true;
  out = Variable{};
  return false;
}

// The type answer: the kind's value type with a display length (a number's
// own width and decimals). A text's length comes from its tag, so the memo
// file is not read. False after a report.
bool answerType(MethodCall& call, const FieldEntry& entry, VALUE& value) {
  value.memoLength = 0;
  value.decimals = 0;
  Variable held;
  held.kind = Kind::date;
  if (entry.length == kIntegerLength) {
    held.kind = Kind::integer;
  } else if (entry.length != kCompactDateLength) {
    TaggedField field{call.area->recordBuffer + entry.offset, entry.length};
    TaggedShape shape = shapeOf(field);
    held.kind = shape.kind;
    held.textLength = call.wa->keyEvaluation != 0 && shape.kind == Kind::text ? field.prefix() : shape.size;
    VariableText holder;
    if (shape.damaged || (shape.kind == Kind::number && !readVariable(call, entry, held, holder))) {
      if (shape.damaged) reportError(kMemoRead, nullptr);
      value.type = kValueText;
      value.length = 0;
      return false;
    }
  }
  switch (held.kind) {
    case Kind::date:
      value.type = kValueDayNumber;
      value.length = kDateTextSize;
      break;
    case Kind::integer:
      value.type = kValueNumericField;
      value.length = kIntegerDisplayLength;
      break;
    case Kind::logical:
      value.type = kValueLogical;
      value.length = 1;
      break;
    case Kind::number:
      value.type = kValueNumericField;
      value.length = held.width;
      value.decimals = held.decimals;
      break;
    case Kind::text:
    case Kind::empty:
      value.type = kValueText;
      value.length = static_cast<std::uint16_t>(held.textLength);
      break;
  }
  return true;
}

double numberOf(const Variable& value) {
  switch (value.kind) {
    case Kind::number:
      return value.number;
    case Kind::text:
      return values::textToDouble(value.text, value.textLength);
    default:
      return value.integer;
  }
}

void answerValue(MethodCall& call, const FieldEntry& entry, const Variable& held, VALUE& value) {
  bool isDate = held.kind == Kind::date;
  bool isText = held.kind == Kind::text || held.kind == Kind::empty;
  switch (value.type) {
    case kValueInt16: {
      std::int32_t number = held.kind == Kind::text ? values::textToInt16(held.text, held.textLength)
                                                    : std::clamp<std::int32_t>(clampToInt32(numberOf(held)), -32768, 32767);
      value.payload.integer = number;
      break;
    }
    case kValueInt32:
      value.payload.integer = held.kind == Kind::text ? values::textToInt32(held.text, held.textLength)
                                                      : clampToInt32(numberOf(held));
      break;
    case kValueDouble:
      value.payload.number = numberOf(held);
      break;
    case kValueDayNumber:
      if (isDate && held.integer != 0) value.payload.integer = held.integer;
      break;
    case kValueDateText:
      if (isDate && callerBufferGiven(value)) {
        char text[kDateTextSize];
        values::dayNumberToDateText(held.integer, text);
        char display[kDateDisplaySize];
        dateDisplayText(*call.task, text, display);
        copyToCaller(value, display, std::strlen(display));
      }
      break;
    case kValueLogical:
      if (held.kind == Kind::logical && held.integer != 0) value.payload.integer = 1;
      break;
    case kValueText:
      if (callerBufferGiven(value)) {
        // Never more than a character field of this length would give, so a
        // buffer sized for the field is not overrun; the memo text type
        // gives the whole text.
        std::size_t length = isText ? std::min({held.textLength, static_cast<std::size_t>(entry.length), kTextLimit}) : 0;
        copyToCaller(value, held.text, length);
        value.length = static_cast<std::uint16_t>(length);
      }
      break;
    case kValueMemoText:
      if (!isText) {
        reportNotice(kMemoFieldRequired, nullptr);
        break;
      }
      value.payload.pointer = host()->copyText(held.text != nullptr ? held.text : "",
                                               static_cast<std::uint32_t>(held.textLength + 1));
      value.memoLength = value.payload.pointer != nullptr ? static_cast<std::uint32_t>(held.textLength) : 0;
      break;
    default:
      break;
  }
}

// ----------------------------------------------------------------- put

// The value a put gives; false when its type stores nothing here.
bool variableFromValue(MethodCall& call, const VALUE& value, Variable& out) {
  out = Variable{};
  switch (value.type) {
    case kValueInt16: {
      std::int16_t number;
      std::memcpy(&number, value.payload.bytes, sizeof number);
      out.kind = Kind::integer;
      out.integer = number;
      return true;
    }
    case kValueInt32:
      out.kind = Kind::integer;
      out.integer = value.payload.integer;
      return true;
    case kValueDouble:
      // The caller's width and decimals when given, else those of a plain number.
      out.kind = Kind::number;
      out.number = value.payload.number;
      out.width = value.length > 0 && value.length <= 0xFF ? static_cast<std::uint8_t>(value.length) : kNumberDisplayLength;
      out.decimals = value.length > 0 && value.length <= 0xFF
                         ? static_cast<std::uint8_t>(std::min<std::uint16_t>(value.decimals, value.length))
                         : kNumberDisplayDecimals;
      return true;
    case kValueDayNumber:
      out.kind = Kind::date;
      out.integer = value.payload.integer;
      return true;
    case kValueDateText: {
      if (!callerBufferGiven(value)) return false;
      char text[kDateTextSize];
      dateTextFromDisplay(*call.task, static_cast<const char*>(value.payload.pointer), text);
      double day = 0;
      out.kind = Kind::date;
      if (!values::isBlankText(text, sizeof text) && values::dateTextToDayNumber(text, &day) == 0) out.integer = static_cast<std::int32_t>(day);
      return true;
    }
    case kValueLogical:
      out.kind = Kind::logical;
      out.integer = value.payload.integer != 0;
      return true;
    case kValueText:
    case kValueMemoText: {
      std::size_t length = value.length;
      if (value.type == kValueText || length > 0) {
        if (!callerBufferGiven(value)) return false;
        if (value.type == kValueText) length = strnlen(static_cast<const char*>(value.payload.pointer), kLongestText + 1);
      }
      out.kind = Kind::text;
      out.text = static_cast<const char*>(value.payload.pointer);
      out.textLength = length;
      return true;
    }
    default:
      return false;
  }
}

// The value in the form a short field keeps: a date for the compact date,
// an integer for the integer field.
bool fitShortField(std::uint16_t length, Variable& value) {
  if (length == kCompactDateLength) {
    if (value.kind == Kind::text) {
      double day = 0;
      if (value.textLength != kDateTextSize || values::dateTextToDayNumber(value.text, &day) != 0) return false;
      value.integer = static_cast<std::int32_t>(day);
      value.kind = Kind::date;
    }
    return value.kind == Kind::date;
  }
  switch (value.kind) {
    case Kind::integer:
      return true;
    case Kind::number:
      value.integer = clampToInt32(value.number);
      break;
    case Kind::text:
      value.integer = values::textToInt32(value.text, value.textLength);
      break;
    default:
      return false;
  }
  value.kind = Kind::integer;
  return true;
}

}  // namespace

void emptySharedVariableParts(DbfArea& area) {
  for (std::uint16_t i = 0; i < area.fieldCount; ++i) {
    const FieldEntry& entry = area.fieldTable[i];
    if (entry.type != 'V' || entry.length < kTailSize) continue;
    TaggedField field{area.recordBuffer + entry.offset, entry.length};
    TaggedShape shape = shapeOf(field);
    if (shape.damaged || (shape.kind != Kind::empty && shape.size > field.room())) {
      std::memset(field.bytes, 0, field.length);
    }
  }
}

VariableMemoPart variableMemoPartOf(const FieldEntry& entry, std::uint8_t* record) {
  VariableMemoPart part;
  if (entry.type != 'V' || entry.length < kTailSize) return part;
  TaggedField field{record + entry.offset, entry.length};
  TaggedShape shape = shapeOf(field);
  part.damaged = shape.damaged;
  if (shape.damaged || shape.kind == Kind::empty || shape.size <= field.room()) return part;
  part.block = field.block();
  part.bytes = shape.size - field.prefix();
  part.text = shape.kind == Kind::text;
  return part;
}

void storeVariableMemoBlock(const FieldEntry& entry, std::uint8_t* record, std::uint32_t block) {
  if (entry.type != 'V' || entry.length < kTailSize) return;
  TaggedField field{record + entry.offset, entry.length};
  table::writeU32LE(field.bytes + field.prefix(), block);
}

std::uint16_t getVariableValue(MethodCall& call, const FieldEntry& field, VALUE& value) {
  if (value.type == kValueAskType) return answerType(call, field, value) ? 1 : 0;
  Variable held;
  VariableText holder;
  bool read = readVariable(call, field, held, holder);
  answerValue(call, field, held, value);
  return read ? 1 : 0;
}

bool readVariableValue(MethodCall& call, const FieldEntry& field, VariableValue& out, VariableText& holder) {
  return readVariable(call, field, out, holder);
}

std::uint16_t putVariableValue(MethodCall& call, const FieldEntry& field, VALUE& value) {
  Variable given;
  if (variableFromValue(call, value, given)) {
    std::uint8_t* bytes = call.area->recordBuffer + field.offset;
    if (field.length == kCompactDateLength || field.length == kIntegerLength) {
      if (fitShortField(field.length, given)) {
        if (field.length == kCompactDateLength) writeCompactDate(bytes, given.integer);
        else table::writeU32LE(bytes, static_cast<std::uint32_t>(given.integer));
      }
    } else {
      if (given.kind == Kind::text && given.textLength > kLongestText) {
        reportError(kMemoTooLong, nullptr);
        return 0;
      }
      if (!writeTagged(call, TaggedField{bytes, field.length}, given)) return 0;
    }
  } else if (value.type == kValueDateText || value.type == kValueText || value.type == kValueMemoText) {
    return 0;  // no caller buffer, reported
  }
  table::markHot(call);
  return 1;
}

}  // namespace qf::memo
