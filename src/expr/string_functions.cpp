// Character functions, IIF and EMPTY.
#include <cstring>

#include "expr/builtins.h"
#include "expr/function_support.h"
#include "expr/text_search.h"
#include "platform/platform.h"
#include "values/value_conversions.h"

namespace qf::expr {

namespace {

// Case mapping stops at a NUL inside the text, as the system's does.
void mapCase(ValueSlot& slot, TaskContext& task, void (*map)(char*, std::size_t)) {
  std::size_t length = slotLength(slot);
  // The extra byte is for the NUL written below, which the slot's length does not count.
  if (!EnsureResultRoom(task, slot, length + 1)) return;
  char* text = reinterpret_cast<char*>(slot.data);
  // For the five bytes ab, NUL, cd only ab is mapped, yet the length stays 5.
  map(text, strnlen(text, length));
  slot.data[length] = 0;
  slot.type = kTypeCharacter;
}

// Length of the text without its trailing blanks, 0 when it is all blanks. Only the space
// character counts, not tabs or NULs.
std::size_t trailingBlanksStart(const ValueSlot& slot) {
  std::size_t end = slotLength(slot);
  while (end > 0 && slot.data[end - 1] == ' ') --end;
  return end;
}

// The search stops at `end`. functionAlltrim passes the already trimmed end, so all-blank text
// gives start and end 0 and the length cannot go negative.
std::size_t leadingBlanks(const ValueSlot& slot, std::size_t end) {
  std::size_t start = 0;
  while (start < end && slot.data[start] == ' ') ++start;
  return start;
}

// Tells where the text stands, not where the fill goes: PADL aligns right and PADR aligns left.
enum class Alignment { left, right, centre };

// PADL, PADR and PADC: `first` is the text, then the width and the fill.
void pad(ValueSlot* first, TaskContext& task, Alignment alignment) {
  // Fill and width are read before anything is written. The argument values lie behind the text in
  // the work buffer, so the growing text may overwrite them.
  std::uint8_t fill = first[2].length > 0 ? first[2].data[0] : ' ';
  std::int32_t width = slotInteger(first[1]);
  std::size_t length = slotLength(first[0]);
  if (width < 0) width = 0;
  std::size_t n = static_cast<std::size_t>(width);
  // Text that is already wide enough keeps its first n characters under each alignment: abcdef
  // padded to 4 gives abcd, for PADL too.
  if (n <= length) {
    resultText(task, first[0], first[0].data, n);
    return;
  }
  if (!EnsureResultRoom(task, first[0], n)) return;
  // When centring leaves an odd remainder, the extra fill goes to the right: 3 characters in a
  // width of 8 get 2 before and 3 after.
  std::size_t before = alignment == Alignment::right ? n - length : alignment == Alignment::centre ? (n - length) / 2 : 0;
  // The text has to move before the fill is written, or the leading fill would overwrite it. Old
  // and new positions can overlap, hence memmove.
  std::memmove(first[0].data + before, first[0].data, length);
  std::memset(first[0].data, fill, before);
  std::memset(first[0].data + before + length, fill, n - length - before);
  first[0].type = kTypeCharacter;
  first[0].length = static_cast<std::int16_t>(n);
}

// Expects an upper-case letter. Vowels, H, W and Y have no digit and give 0, the number and not
// the character '0'.
char soundexDigit(char letter) {
  switch (letter) {
    case 'B': case 'F': case 'P': case 'V': return '1';
    case 'C': case 'G': case 'J': case 'K': case 'Q': case 'S': case 'X': case 'Z': return '2';
    case 'D': case 'T': return '3';
    case 'L': return '4';
    case 'M': case 'N': return '5';
    case 'R': return '6';
    default: return 0;
  }
}

bool isEmptyValue(const ValueSlot& slot) {
  switch (slot.type) {
    case kTypeNumber:
    case kTypeDayNumber: {
      double value = slotNumber(slot);
      return value == 0 || value == 1e100;
    }
    case kTypeLogical:
      return slotLogical(slot) == 0;
    default:
      return values::isBlankText(slotText(slot), slotLength(slot));
  }
}

}  // namespace

void functionUpper(ValueSlot* first, TaskContext& task) { mapCase(*first, task, platform::upperText); }
void functionLower(ValueSlot* first, TaskContext& task) { mapCase(*first, task, platform::lowerText); }

void functionTrim(ValueSlot* first, TaskContext& task) {
  resultText(task, *first, first->data, trailingBlanksStart(*first));
}

void functionLtrim(ValueSlot* first, TaskContext& task) {
  std::size_t length = slotLength(*first);
  std::size_t start = leadingBlanks(*first, length);
  // The source lies inside the slot's own data, so resultText has to cope with overlapping ranges
  // here and in the other functions that cut text in place.
  resultText(task, *first, first->data + start, length - start);
}

void functionAlltrim(ValueSlot* first, TaskContext& task) {
  std::size_t end = trailingBlanksStart(*first);
  std::size_t start = leadingBlanks(*first, end);
  resultText(task, *first, first->data + start, end - start, true);
}

void functionLeft(ValueSlot* first, TaskContext& task) {
  std::int32_t count = slotInteger(first[1]);
  // A negative count fails the whole expression, whereas functionRight treats it as 0 and returns
  // empty text.
  if (count < 0) return failSilently(first[0]);
  std::size_t length = slotLength(first[0]);
  resultText(task, first[0], first[0].data, static_cast<std::size_t>(count) < length ? count : length);
}

void functionRight(ValueSlot* first, TaskContext& task) {
  std::int32_t count = slotInteger(first[1]);
  std::size_t length = slotLength(first[0]);
  // With 5 characters and a count of 2, n is 2 and the copy starts at offset 3; a count above the
  // length takes the whole text.
  std::size_t n = count < 0 ? 0 : static_cast<std::size_t>(count) < length ? count : length;
  resultText(task, first[0], first[0].data + length - n, n);
}

void functionSubstr(ValueSlot* first, TaskContext& task) {
  std::int32_t start = slotInteger(first[1]);
  std::int32_t count = slotInteger(first[2]);
  if (count < 0) return failSilently(first[0]);
  std::size_t length = slotLength(first[0]);
  // Positions start at 1, and a start below 1 means the first character without shortening the
  // count. For abcdef, start 3 and count 10 give from 2, 4 characters available and the result
  // cdef.
  std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
  // A start past the end yields empty text, not a failure. Returning here also keeps length - from
  // from wrapping.
  if (from >= length) {
    resultText(task, first[0], first[0].data, 0);
    return;
  }
  std::size_t available = length - from;
  std::size_t n = static_cast<std::size_t>(count) < available ? count : available;
  resultText(task, first[0], first[0].data + from, n);
}

void functionSpace(ValueSlot* first, TaskContext& task) {
  // The blanks are written over the argument's own bytes, so the count has to be taken out first.
  std::int32_t count = slotInteger(first[0]);
  if (count < 0) return failSilently(first[0]);
  if (!EnsureResultRoom(task, first[0], static_cast<std::size_t>(count) + 1)) return;
  std::memset(first[0].data, ' ', count);
  first[0].data[count] = 0;
  first[0].type = kTypeCharacter;
  first[0].length = static_cast<std::int16_t>(count);
}

void functionPadl(ValueSlot* first, TaskContext& task) { pad(first, task, Alignment::right); }
void functionPadr(ValueSlot* first, TaskContext& task) { pad(first, task, Alignment::left); }
void functionPadc(ValueSlot* first, TaskContext& task) { pad(first, task, Alignment::centre); }

void functionAt(ValueSlot* first, TaskContext& task) {
  resultNumber(task, first[0], static_cast<double>(findFirst(first[0], first[1])));
}

void functionRat(ValueSlot* first, TaskContext& task) {
  resultNumber(task, first[0], static_cast<double>(findLast(first[0], first[1])));
}

void functionLen(ValueSlot* first, TaskContext& task) {
  resultNumber(task, *first, static_cast<double>(slotLength(*first)));
}

void functionChr(ValueSlot* first, TaskContext& task) {
  // Only the low 8 bits count: 321 gives byte 65, and -1 gives 255.
  std::uint8_t byte = static_cast<std::uint8_t>(slotInteger(*first) & 0xFF);
  resultText(task, *first, &byte, 1);
}

// Every byte b becomes (256 - b) mod 256, so descending keys sort in reverse.
void functionDescend(ValueSlot* first, TaskContext& task) {
  std::size_t length = slotLength(*first);
  if (!EnsureResultRoom(task, *first, length + 1)) return;
  // 65 becomes 191 and 66 becomes 190, so their order is reversed; 0 gives 256, which the cast
  // cuts back to 0. Applying the function twice restores the text.
  for (std::size_t i = 0; i < length; ++i) first->data[i] = static_cast<std::uint8_t>(256 - first->data[i]);
  first->data[length] = 0;
  first->type = kTypeCharacter;
}

// Keeps the first letter and adds up to three digits, filling up with '0'. Robert gives R163, and
// text without letters gives 0000.
void functionSoundex(ValueSlot* first, TaskContext& task) {
  char code[4] = {'0', '0', '0', '0'};
  std::size_t written = 0;
  char previous = 0;
  std::size_t length = slotLength(*first);
  for (std::size_t i = 0; i < length && written < sizeof code; ++i) {
    char c = static_cast<char>(first->data[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Characters other than letters are skipped without touching `previous`, so letters on both
    // sides of a hyphen count as neighbours.
    if (c < 'A' || c > 'Z') continue;
    char digit = soundexDigit(c);
    if (written == 0) {
      code[written++] = c;
    } else if (digit != 0 && digit != previous) {
      code[written++] = digit;
    }
    // Set for the first letter too, so the f of Pfister adds no second code for P's digit. A
    // letter without a digit resets it, and the same digit can then be written again.
    previous = digit;
  }
  resultText(task, *first, code, sizeof code);
}

void functionL2bin(ValueSlot* first, TaskContext& task) {
  // Bytes go out lowest first, independent of the host's byte order: 258 becomes 2, 1, 0, 0. The
  // unsigned conversion gives negative numbers their two's complement bytes.
  std::uint32_t value = static_cast<std::uint32_t>(slotInteger(*first));
  std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                           static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  resultText(task, *first, bytes, sizeof bytes);
}

void functionI2bin(ValueSlot* first, TaskContext& task) {
  // Only the low 16 bits are kept, so 65537 gives the bytes 1, 0.
  std::uint32_t value = static_cast<std::uint32_t>(slotInteger(*first));
  std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  resultText(task, *first, bytes, sizeof bytes);
}

// The chosen value moves to the result position and keeps its type.
void functionIif(ValueSlot* first, TaskContext& task) {
  // The stack machine has evaluated both alternatives by now, so a failure in the one not chosen
  // still fails the expression.
  const ValueSlot& chosen = slotLogical(first[0]) != 0 ? first[1] : first[2];
  std::uint16_t type = chosen.type;
  if (!resultText(task, first[0], chosen.data, slotLength(chosen))) return;
  // resultText handles the value as plain bytes, so the type of a number, date or logical has to
  // be put back after it.
  first[0].type = type;
}

void functionEmpty(ValueSlot* first, TaskContext& task) { resultLogical(task, *first, isEmptyValue(*first)); }

}  // namespace qf::expr
