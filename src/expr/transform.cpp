// TRANSFORM(value, picture): a value formatted by a picture of function
// letters ("@" up to the first blank) and a template.
#include <cstring>

#include "expr/builtins.h"
#include "expr/function_support.h"
#include "platform/platform.h"
#include "values/value_conversions.h"

namespace qf::expr {

namespace {

// The picture characters A, N, X, 9 and # all become this one mark, so the formatters test a
// single character to find a place.
constexpr char kPlaceholder = 'X';
// A picture or value fills at most the work buffer; the extra room is for
// the marks the functions append.
constexpr std::size_t kTextCapacity = kWorkBufferSize + 8;

// The counts say how much of each array is filled. The bytes behind them are not set, so searches
// stop at the counts.
struct Picture {
  char functions[kTextCapacity];
  std::size_t functionCount = 0;
  char layout[kTextCapacity];   // the template, placeholders turned into 'X'
  std::size_t length = 0;

  bool has(char function) const { return std::memchr(functions, function, functionCount) != nullptr; }
  bool layoutHas(char c) const { return std::memchr(layout, c, length) != nullptr; }
};

// Splits "@R 999-99" into the functions "R" and the layout "XXX-XX". Function letters are stored
// in upper case, so has() must be asked with capitals. Both parts are appended to, so the picture
// must come in empty.
void readPicture(const ValueSlot& slot, Picture& picture) {
  const char* text = slotText(slot);
  std::size_t length = slotLength(slot);
  std::size_t layoutStart = 0;
  if (length > 0 && text[0] == '@') {
    std::size_t blank = 1;
    while (blank < length && text[blank] != ' ') ++blank;
    for (std::size_t i = 1; i < blank; ++i) {
      picture.functions[picture.functionCount++] =
          static_cast<char>(platform::upperChar(static_cast<unsigned char>(text[i])));
    }
    layoutStart = blank < length ? blank + 1 : length;
  }
  // The "$" function becomes a leading "$" place: "@$ 999" gives the layout "$XXX", one character
  // wider than the template.
  if (picture.has('$')) picture.layout[picture.length++] = '$';
  for (std::size_t i = layoutStart; i < length; ++i) {
    char c = text[i];
    bool digitPlace = c == 'A' || c == 'N' || c == 'X' || c == '9' || c == '#';
    picture.layout[picture.length++] = digitPlace ? kPlaceholder : c;
  }
}

char profileCharacter(const char* key, char fallback) {
  char value[8] = {};
  const char fallbackText[2] = {fallback, '\0'};
  platform::profileString("intl", key, fallbackText, value, sizeof value);
  // The fallback serves twice: as the default handed to the profile and here, when the setting
  // comes back empty.
  return value[0] != '\0' ? value[0] : fallback;
}

// Character values fill the template's places in order.
std::size_t formatText(const char* value, std::size_t valueLength, const Picture& picture, char* out) {
  bool upper = picture.has('!');
  auto valueAt = [&](std::size_t i) {
    char c = value[i];
    return upper ? static_cast<char>(platform::upperChar(static_cast<unsigned char>(c))) : c;
  };
  if (picture.length == 0) {
    for (std::size_t i = 0; i < valueLength; ++i) out[i] = valueAt(i);
    return valueLength;
  }
  // With R the template's literals go between the value's characters; without it a literal uses up
  // one of them. For "123456" and the template "XX-XXX" the results are "12-345" and "12-456".
  bool literalsTakeValue = !picture.has('R');
  std::memcpy(out, picture.layout, picture.length);
  for (std::size_t t = 0, v = 0; t < picture.length && v < valueLength; ++t) {
    char place = picture.layout[t];
    if (place == kPlaceholder) {
      out[t] = valueAt(v++);
    } else if (place == '!') {
      out[t] = static_cast<char>(platform::upperChar(static_cast<unsigned char>(value[v++])));
    } else if (literalsTakeValue) {
      ++v;
    }
  }
  return picture.length;
}

std::size_t formatLogical(const ValueSlot& slot, const Picture& picture, char* out) {
  bool truth = slotLogical(slot) != 0;
  if (picture.has('Y') || picture.layoutHas('Y')) {
    out[0] = truth ? 'Y' : 'N';
  } else if (picture.has('L') || picture.layoutHas('L')) {
    out[0] = truth ? 'T' : 'F';
  } else {
    out[0] = slot.length > 0 ? static_cast<char>(slot.data[0]) : '\0';
  }
  return 1;
}

// An all-blank text gives `length`, which callers rule out before they write a sign at lead - 1.
std::size_t firstNonBlank(const char* text, std::size_t length) {
  std::size_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  return i;
}

std::size_t formatNumber(double value, const Picture& picture, char* out) {
  const std::size_t width = picture.length;
  if (width == 0) return 0;
  if (picture.has('Z') && value == 0) {
    std::memset(out, ' ', width);
    return width;
  }
  const char thousands = profileCharacter("sThousand", ',');
  const char decimalMark = profileCharacter("sDecimal", '.');
  // What follows the first decimal mark counts as decimals: in "999.99" the mark is at 3, so 6 - 3
  // - 1 = 2.
  const char* point = static_cast<const char*>(std::memchr(picture.layout, decimalMark, width));
  const int decimals = point != nullptr ? static_cast<int>(picture.layout + width - point - 1) : 0;
  // The sign is noted before it is taken off, because the DR mark and the parentheses below depend
  // on it.
  const bool negative = value < 0;
  if (negative && (picture.has('X') || picture.has('('))) value = -value;

  // The number right-aligned in the template's width ('.' as its point).
  char text[kTextCapacity];
  const int written = width < static_cast<std::size_t>(values::kMaxNumberWidth) ? static_cast<int>(width)
                                                                                 : values::kMaxNumberWidth;
  std::memset(text, ' ', width);
  values::numberToText(value, written, decimals, text + width - written);
  // The number's text has no thousands marks, so reading starts one further right for each mark in
  // the layout. 1234 in "9,999" is first " 1234"; starting at 1 gives "1,234".
  std::size_t at = 0;
  for (std::size_t t = 0; t < width; ++t) {
    if (picture.layout[t] == thousands) ++at;
  }

  bool star = false;
  bool dollar = false;
  for (std::size_t t = 0; t < width; ++t) {
    char place = picture.layout[t];
    if (place == kPlaceholder || place == '*' || place == '$') {
      out[t] = at < width ? text[at++] : ' ';
      star = star || place == '*';
      dollar = dollar || place == '$';
      continue;
    }
    out[t] = place;
    // A thousands mark with no digit before it must not show. After a blank it turns blank, and
    // after a minus it gives way to the sign, so -123 in "9,999" becomes " -123".
    if (t > 0 && place == thousands) {
      if (out[t - 1] == ' ') {
        out[t] = ' ';
      } else if (out[t - 1] == '-') {
        out[t] = '-';
        out[t - 1] = ' ';
      }
    }
    // The layout's own character already stands here, so the number's "." is passed over;
    // otherwise it would land in the next digit place.
    if (at < width && text[at] == '.') ++at;
  }

  std::size_t length = width;
  std::size_t lead = firstNonBlank(out, length);
  if (star) {
    std::memset(out, '*', lead);
    if (dollar) out[0] = '$';
  } else if (dollar && lead > 0 && lead < length) {
    // The sign floats to the blank just before the number: 12.5 in "$999.99" gives " $12.50".
    out[lead - 1] = '$';
  }
  // The marks add at most four characters: DR, a shifted-in blank and ")". With the "$" from
  // readPicture that stays within the spare room of kTextCapacity.
  auto append = [&](const char* mark) {
    std::size_t n = std::strlen(mark);
    std::memcpy(out + length, mark, n);
    length += n;
  };
  if (picture.has('C') && !negative) append("CR");
  if (picture.has('X') && negative) append("DR");
  if (picture.has('(') && negative) {
    // Without a leading blank the text moves right to make room: -12 in "@( 99" becomes " 12",
    // then "(12)".
    if (out[0] != ' ') {
      std::memmove(out + 1, out, length);
      out[0] = ' ';
      ++length;
    }
    lead = firstNonBlank(out, length);
    if (lead > 0 && lead < length) out[lead - 1] = '(';
    append(")");
  }
  // This comes after the marks so that they move with the digits. The result gets shorter and is
  // not padded.
  if (picture.has('B') && length > 0 && out[0] == ' ') {
    lead = firstNonBlank(out, length);
    std::memmove(out, out + lead, length - lead);
    length -= lead;
  }
  return length;
}

std::size_t formatDate(TaskContext& task, const ValueSlot& slot, char* out) {
  char text[8];
  if (slot.type == kTypeDayNumber) {
    values::dayNumberToDateText(slotNumber(slot), text);
  } else {
    std::memset(text, ' ', sizeof text);
    std::memcpy(text, slot.data, slotLength(slot) < sizeof text ? slotLength(slot) : sizeof text);
  }
  // One byte more than the task's field, so the copy ends in a NUL even when the format fills that
  // field.
  char format[sizeof task.dateFormat + 1] = {};
  std::memcpy(format, task.dateFormat, strnlen(task.dateFormat, sizeof task.dateFormat));
  values::dateTextToDisplay(text, format, out, sizeof format);
  return std::strlen(format);
}

}  // namespace

void functionTransform(ValueSlot* first, TaskContext& task) {
  // Both arguments are read before the result overwrites them.
  static_assert(sizeof(Picture) < 3 * kTextCapacity);
  Picture picture;
  readPicture(first[1], picture);
  char out[kTextCapacity];
  std::size_t length = 0;
  switch (first[0].type) {
    case kTypeNumber:
      length = formatNumber(slotNumber(first[0]), picture, out);
      break;
    case kTypeLogical:
      length = formatLogical(first[0], picture, out);
      break;
    case kTypeDayNumber:
    case kTypeDateText:
      length = formatDate(task, first[0], out);
      break;
    default: {
      const char* value = slotText(first[0]);
      std::size_t valueLength = slotLength(first[0]);
      // With "@N" a character value is read as a number and laid out by formatNumber.
      if (picture.has('N')) {
        length = formatNumber(values::textToDouble(value, valueLength), picture, out);
      } else {
        length = formatText(value, valueLength, picture, out);
      }
      break;
    }
  }
  resultText(task, first[0], out, length);
}

}  // namespace qf::expr
