#include "memo/variable_fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "frame/driver_state.h"
#include "frame/host_memory.h"
#include "memo/memo_reader.h"
#include "memo/memo_writer.h"
#include "table/dbf_header.h"
#include "memo/field_values.h"
#include "table/records.h"
#include "values/value_conversions.h"

namespace qf::memo {

namespace {

// Tags of the values a long variable field holds; any other tag is the
// length of a text.
constexpr std::uint16_t kTagDate = 64001;
constexpr std::uint16_t kTagInteger = 64002;
constexpr std::uint16_t kTagLogical = 64003;
constexpr std::uint16_t kTagNumber = 64004;
constexpr std::size_t kLongestText = 64000;
constexpr std::size_t kTailSize = table::kVariableFieldTail;
constexpr std::size_t kTextLimit = 1023;    // longest text answer into a caller's buffer
constexpr std::uint16_t kCompactDateLength = 3;
constexpr std::uint16_t kIntegerLength = 4;
constexpr std::size_t kDateTextSize = 8;
// Display widths of the type answers.
constexpr std::uint16_t kIntegerDisplayLength = 11;
constexpr std::uint16_t kNumberDisplayLength = 20;
constexpr std::uint16_t kNumberDisplayDecimals = 2;

enum class Kind { empty, date, integer, logical, number, text };

// A variable field's value, whatever its layout.
struct Variable {
  Kind kind = Kind::empty;
  std::int32_t integer = 0;      // day number (0: empty date), integer, logical 0 or 1
  double number = 0;
  const char* text = nullptr;    // not terminated
  std::size_t textLength = 0;
};

// Memory for a text read from the memo file, freed with the holder.
class TextBuffer {
 public:
  TextBuffer() = default;
  ~TextBuffer() { hostRelease(bytes_); }
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  std::uint8_t* allocate(std::size_t size) {
    hostRelease(bytes_);
    bytes_ = static_cast<std::uint8_t*>(hostAllocate(size));
    return bytes_;
  }

 private:
  std::uint8_t* bytes_ = nullptr;
};

bool isBlank(const std::uint8_t* bytes, std::size_t length) {
  return values::isBlankText(reinterpret_cast<const char*>(bytes), length);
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
// (month mod 8) x 32. Blanks or no valid date read as the empty date.
std::int32_t readCompactDate(const std::uint8_t* bytes) {
  if (isBlank(bytes, kCompactDateLength)) return 0;
  int word = (bytes[0] << 8) | bytes[1];
  int year = word / 2;
  int month = (word % 2) * 8 + bytes[2] / 32;
  int day = bytes[2] % 32;
  return values::dayNumberFromDate(year, month, day);
}

void writeCompactDate(std::uint8_t* bytes, std::int32_t dayNumber) {
  int year = 0, month = 0, day = 0;
  if (dayNumber == 0 || !values::dateFromDayNumber(dayNumber, year, month, day)) {
    std::memset(bytes, ' ', kCompactDateLength);
    return;
  }
  int word = year * 2 + month / 8;
  bytes[0] = static_cast<std::uint8_t>(word >> 8);
  bytes[1] = static_cast<std::uint8_t>(word);
  bytes[2] = static_cast<std::uint8_t>(day + (month % 8) * 32);
}

// A blank integer field (a new record) reads as 0.
std::int32_t readInteger(const std::uint8_t* bytes) {
  if (isBlank(bytes, kIntegerLength)) return 0;
  return static_cast<std::int32_t>(table::readU32LE(bytes));
}

// ----------------------------------------------------------------- long layout

// Field bytes: the start of the value, the memo block of its rest (32-bit
// little-endian) and the tag (16-bit little-endian).
struct LongField {
  std::uint8_t* bytes;
  std::size_t prefix;

  std::uint32_t block() const { return table::readU32LE(bytes + prefix); }
  std::uint16_t tag() const { return table::readU16LE(bytes + prefix + 4); }
  bool blank() const { return isBlank(bytes, prefix + kTailSize); }
};

Kind kindOfTag(std::uint16_t tag) {
  switch (tag) {
    case kTagDate:
      return Kind::date;
    case kTagInteger:
      return Kind::integer;
    case kTagLogical:
      return Kind::logical;
    case kTagNumber:
      return Kind::number;
    default:
      return Kind::text;
  }
}

// Bytes of a value once laid out.
std::size_t storedSize(Kind kind, std::size_t textLength) {
  switch (kind) {
    case Kind::date:
    case Kind::integer:
      return 4;
    case Kind::logical:
      return 1;
    case Kind::number:
      return 8;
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
struct LongShape {
  Kind kind = Kind::empty;
  std::size_t size = 0;   // bytes laid out
};

LongShape shapeOf(const LongField& field) {
  if (field.blank()) return {};
  Kind kind = kindOfTag(field.tag());
  return {kind, storedSize(kind, field.tag())};
}

// The value of a long field; the part beyond the field comes from the memo
// file. `prefixOnly` takes a text from the field alone, as keys do. False
// after a report when the rest cannot be read.
bool readLong(MethodCall& call, const LongField& field, bool prefixOnly, Variable& out, TextBuffer& buffer) {
  LongShape shape = shapeOf(field);
  out = Variable{};
  out.kind = shape.kind;
  if (shape.kind == Kind::empty) return true;
  std::size_t size = shape.kind == Kind::text && prefixOnly ? field.prefix : shape.size;
  std::uint8_t* bytes = buffer.allocate(size + 1);
  if (bytes == nullptr) {
    reportCode(kMemoryOrb);
    return false;
  }
  std::size_t inField = std::min(size, field.prefix);
  std::memcpy(bytes, field.bytes, inField);
  if (size > inField) {
    std::size_t rest = size - inField;
    std::uint32_t block = field.block();
    if (block == 0 || readRaw(call, block, bytes + inField, rest, true) != static_cast<std::int64_t>(rest)) {
      reportError(kMemoRead, nullptr);
      return false;
    }
    if (shape.kind == Kind::text) textFromStoredForm(call, bytes + inField, rest);
  }
  bytes[size] = 0;
  switch (shape.kind) {
    case Kind::date:
    case Kind::integer:
      out.integer = static_cast<std::int32_t>(table::readU32LE(bytes));
      break;
    case Kind::logical:
      out.integer = bytes[0] == 'T' ? 1 : 0;
      break;
    case Kind::number:
      std::memcpy(&out.number, bytes, sizeof out.number);
      break;
    case Kind::text:
      out.text = reinterpret_cast<const char*>(bytes);
      out.textLength = size;
      break;
    case Kind::empty:
      break;
  }
  return true;
}

// Lays the value out: its start in the field, its rest in the memo file (in
// place of the old rest when that has room). 1, or 0 after a report with the
// field unchanged.
std::uint16_t writeLong(MethodCall& call, const LongField& field, const Variable& value) {
  std::uint8_t fixed[8];
  const std::uint8_t* bytes = fixed;
  switch (value.kind) {
    case Kind::date:
    case Kind::integer:
      table::writeU32LE(fixed, static_cast<std::uint32_t>(value.integer));
      break;
    case Kind::logical:
      fixed[0] = value.integer ? 'T' : 'F';
      break;
    case Kind::number:
      std::memcpy(fixed, &value.number, sizeof value.number);
      break;
    case Kind::text:
      bytes = reinterpret_cast<const std::uint8_t*>(value.text);
      break;
    case Kind::empty:
      break;
  }
  std::size_t size = storedSize(value.kind, value.textLength);
  LongShape old = shapeOf(field);
  std::size_t oldRest = old.size > field.prefix ? old.size - field.prefix : 0;
  std::uint32_t oldBlock = oldRest > 0 ? field.block() : 0;

  std::uint32_t block = 0;
  if (size > field.prefix) {
    std::size_t rest = size - field.prefix;
    const std::uint8_t* data = bytes + field.prefix;
    TextBuffer converted;
    if (value.kind == Kind::text && (call.area->oemKeys || call.wa->passwordSet)) {
      std::uint8_t* copy = converted.allocate(rest);
      if (copy == nullptr) {
        reportCode(kMemoryOrb);
        return 0;
      }
      textToStoredForm(call, data, rest, copy);
      data = copy;
    }
    block = writeRaw(call, oldBlock, oldRest, data, rest);
    if (block == 0) {
      reportError(kMemoWrite, nullptr);
      return 0;
    }
  }
  std::size_t inField = std::min(size, field.prefix);
  std::memmove(field.bytes, bytes, inField);
  std::memset(field.bytes + inField, ' ', field.prefix - inField);
  table::writeU32LE(field.bytes + field.prefix, block);
  table::writeU16LE(field.bytes + field.prefix + 4, tagOf(value));
  return 1;
}

// ----------------------------------------------------------------- answers

// The field's value as it stands; false after a report.
bool readVariable(MethodCall& call, const FieldEntry& entry, Variable& out, TextBuffer& buffer) {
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
  LongField field{bytes, entry.length - kTailSize};
  return readLong(call, field, call.wa->keyEvaluation != 0, out, buffer);
}

// The type answer: the kind's value type with a display length.
void answerType(MethodCall& call, const FieldEntry& entry, VALUE& value) {
  value.memoLength = 0;
  value.decimals = 0;
  Kind kind = Kind::date;
  std::size_t textLength = 0;
  if (entry.length == kIntegerLength) {
    kind = Kind::integer;
  } else if (entry.length != kCompactDateLength) {
    LongField field{call.area->recordBuffer + entry.offset, entry.length - kTailSize};
    LongShape shape = shapeOf(field);
    kind = shape.kind;
    textLength = call.wa->keyEvaluation != 0 && kind == Kind::text ? field.prefix : shape.size;
  }
  switch (kind) {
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
      value.length = kNumberDisplayLength;
      value.decimals = kNumberDisplayDecimals;
      break;
    case Kind::text:
    case Kind::empty:
      value.type = kValueText;
      value.length = static_cast<std::uint16_t>(textLength);
      break;
  }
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
      out.kind = Kind::number;
      out.number = value.payload.number;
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

std::uint16_t getVariableValue(MethodCall& call, const FieldEntry& field, VALUE& value) {
  if (value.type == kValueAskType) {
    answerType(call, field, value);
    return 1;
  }
  Variable held;
  TextBuffer buffer;
  if (!readVariable(call, field, held, buffer)) return 0;
  answerValue(call, field, held, value);
  return 1;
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
      if (!writeLong(call, LongField{bytes, field.length - kTailSize}, given)) return 0;
    }
  } else if (value.type == kValueDateText || value.type == kValueText || value.type == kValueMemoText) {
    return 0;  // no caller buffer, reported
  }
  table::markHot(call);
  return 1;
}

}  // namespace qf::memo
