/*
 * Converts values to index key bytes and back, and evaluates the key and condition expressions of
 * an order. Numbers, integers and dates share an eight-byte form whose plain byte comparison
 * follows numeric order; logical keys are a single letter and character keys stay as text. One
 * route starts from a value handed in by the caller, the other evaluates the key expression for
 * the current record and rewrites the result in the work buffer. Both use the same number
 * conversion, so their numeric keys compare with each other.
 */
#include "expr/key_values.h"

#include <cstring>

#include "expr/evaluator.h"
#include "expr/order_queries.h"
#include "values/value_conversions.h"

namespace qf::expr {

namespace {

constexpr std::uint8_t kSignBit = 0x80;
constexpr std::size_t kMaxNumberText = 255;

bool isTrueLetter(char c) { return c == 'T' || c == 't' || c == 'Y' || c == 'y'; }

// Stops at a NUL or after eight characters, so unterminated date text is fine; "2024" is converted
// as "2024" plus four blanks.
double dayNumberOfText(const char* text) {
  char date[8];
  std::memset(date, ' ', sizeof date);
  std::memcpy(date, text, strnlen(text, sizeof date));
  double day = 0.0;
  values::dateTextToDayNumber(date, &day);
  return day;
}

}  // namespace

// Setting the sign bit lifts positive values above negative ones, and inverting a negative
// reverses its order, as a larger magnitude must sort lower. So -2 starts 3F FF, -1 starts 40 0F,
// 0 starts 80 00 and 1 starts BF F0.
void NumberToKey(std::uint8_t* out, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  if (value < 0) {
    bits = ~bits;
  } else {
    bits = value == 0 ? kSign : bits | kSign;   // both zeros have the key of +0
  }
  // The highest byte goes first whatever the machine's byte order. The value was passed by copy,
  // so the output may overwrite the buffer it came from.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
}

void KeyToNumber(double* out, const std::uint8_t* key) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | key[i];
  // A first byte below 80 hex marks a negative number, whose bits are all inverted back: 40 0F
  // FF... becomes BF F0 00..., which is -1.
  if (key[0] < kSignBit) {
    bits = ~bits;
  } else {
    bits &= ~(std::uint64_t{1} << 63);
  }
  std::memcpy(out, &bits, sizeof bits);
}

double KeyToNumber(const std::uint8_t* key) {
  double value = 0.0;
  KeyToNumber(&value, key);
  return value;
}

// Returns the key length, or 0 with the output untouched for an unknown key type. The length
// argument limits character keys alone; binary input must hold the full 16-bit integer or logical,
// or the full double.
std::uint16_t ValueToKey(std::uint8_t* out, const void* value, std::uint16_t length,
                         const OrderKeyDescription& order, bool binary) {
  const char* text = static_cast<const char*>(value);
  switch (order.keyType) {
    case kKeyCharacter: {
      // The text ends at the first NUL or at the given length, and the key is not padded here.
      std::uint16_t n = static_cast<std::uint16_t>(strnlen(text, length));
      std::memcpy(out, text, n);
      return n;
    }
    case kKeyInteger:
    case kKeyNumber:
    case kKeyDate: {
      double number = 0.0;
      if (binary && order.keyType == kKeyInteger) {
        std::int16_t integer = 0;
        std::memcpy(&integer, value, sizeof integer);
        number = integer;
      } else if (binary) {
        std::memcpy(&number, value, sizeof number);
      } else if (order.keyType == kKeyDate) {
        number = dayNumberOfText(text);
      } else {
        number = values::textToDouble(text, strnlen(text, kMaxNumberText));
      }
      NumberToKey(out, number);
      return kNumericKeyLength;
    }
    case kKeyLogical: {
      bool truth = false;
      if (binary) {
        std::int16_t logical = 0;
        std::memcpy(&logical, value, sizeof logical);
        truth = logical != 0;
      } else {
        truth = isTrueLetter(text[0]);
      }
      out[0] = truth ? 'T' : 'F';
      return kLogicalKeyLength;
    }
    default:
      return 0;
  }
}

// Key evaluation has already turned numeric text and date text into doubles, so one branch serves
// the three numeric key types. Character results are returned unchanged.
std::uint8_t* CurrentRecordKey(TaskContext& task, const OrderKeyDescription& order) {
  std::uint8_t* result = EvaluateKeyExpression(task, order.keyExpression);
  if (result == nullptr) return nullptr;
  switch (order.keyType) {
    case kKeyInteger:
    case kKeyNumber:
    case kKeyDate: {
      double number = 0.0;
      std::memcpy(&number, result, sizeof number);
      NumberToKey(result, number);
      break;
    }
    case kKeyLogical: {
      std::int32_t logical = 0;
      std::memcpy(&logical, result, sizeof logical);
      result[0] = (logical & 0xFFFF) != 0 ? 'T' : 'F';
      break;
    }
    default:
      break;
  }
  return result;
}

std::uint8_t* CurrentRecordKey(WORKAREA* wa) {
  const OrderKeyDescription* order = wa != nullptr ? controllingOrderKey(wa) : nullptr;
  if (order == nullptr || wa->task == nullptr) return nullptr;
  return CurrentRecordKey(*wa->task, *order);
}

// An order without a condition accepts the record, and a failed evaluation rejects it. Otherwise
// the low 16 bits of the logical are returned, so callers should test for nonzero.
int OrderConditionHolds(TaskContext& task, const OrderKeyDescription& order) {
  if (order.forCondition == nullptr) return 1;
  std::uint8_t* result = EvaluateExpression(task, order.forCondition);
  if (result == nullptr) return 0;
  std::int32_t logical = 0;
  std::memcpy(&logical, result, sizeof logical);
  return static_cast<std::int16_t>(logical & 0xFFFF);
}

}  // namespace qf::expr
