#include "shell/field_assignment.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "shell/command_text.h"

namespace qf::shell {

namespace {

// What a field can hold, by its type and, for variable fields, its length
// (3 a compact date, 4 an integer, 6 or more any tagged value, any other
// length plain text).
enum class Holds { text, memo, number, integer, date, logical, anything, nothing };

// Lengths 3 and 4 are tested before the general rule, so a variable field of 5 holds text and one
// of 6 holds anything. A type not listed gives `nothing`, which fieldValue refuses before it
// evaluates.
Holds holdsOf(const FieldInfo& field) {
  switch (field.type) {
    case 'C': return Holds::text;
    case 'M': return Holds::memo;
    case 'N':
    case 'F': return Holds::number;
    case 'D': return Holds::date;
    case 'L': return Holds::logical;
    case 'V':
      if (field.length == 3) return Holds::date;
      if (field.length == 4) return Holds::integer;
      return field.length >= 6 ? Holds::anything : Holds::text;
    default: return Holds::nothing;
  }
}

// A value still of type 'U' is taken by no field.
bool takes(Holds holds, char type) {
  switch (holds) {
    case Holds::text:
    case Holds::memo: return type == 'C';
    case Holds::number:
    case Holds::integer: return type == 'N';
    case Holds::date: return type == 'D';
    case Holds::logical: return type == 'L';
    case Holds::anything: return type == 'C' || type == 'N' || type == 'D' || type == 'L';
    case Holds::nothing: break;
  }
  return false;
}

// The field as CREATE takes it: "N 9 2", "C 12", "D", "I".
std::string shapeOf(const FieldInfo& field) {
  std::string length = std::to_string(field.length);
  switch (field.type) {
    case 'C': return "C " + length;
    case 'N':
    case 'F':
      return std::string(1, field.type) + " " + length + (field.decimals > 0 ? " " + std::to_string(field.decimals) : "");
    // A date field of another length shows it, as in "D 4", so the message tells it from the
    // ordinary eight-character one.
    case 'D': return field.length == 8 ? "D" : "D " + length;
    case 'V': return field.length == 4 ? "I" : "V " + length;
    default: return std::string(1, field.type);
  }
}

// Worded to follow "the value is " in fieldValue's message, hence the article in "a date".
const char* typeName(char type) {
  switch (type) {
    case 'C': return "character";
    case 'N': return "numeric";
    case 'D': return "a date";
    case 'L': return "logical";
    default: return "of no storable type";
  }
}

// Whether the driver can write `value` into a numeric field of this width
// and decimals without asterisks: it rounds to the decimals and, when the
// text is too wide, drops decimals that are zero.
bool numberFits(double value, int width, int decimals) {
  if (!std::isfinite(value)) return false;
  // A whole number's decimals are zeros, all dropped when the text is too
  // wide: it fits when its digits and sign do (no sign on zero).
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    int digits = 1;
    for (auto rest = static_cast<std::int64_t>(std::fabs(value)); rest >= 10; rest /= 10) ++digits;
    return digits + (value < 0 ? 1 : 0) <= width;
  }
  int places = std::max(0, std::min({decimals, 15, width - 1}));
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", places, value);
  std::string text = buffer;
  // A value that rounds to zero shows no sign.
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  while (static_cast<int>(text.size()) > width && places > 0 && text.back() == '0') {
    text.pop_back();
    if (--places == 0) text.pop_back();  // the point
  }
  return static_cast<int>(text.size()) <= width;
}

bool integerFits(double value) {
  if (!std::isfinite(value)) return false;
  double rounded = std::round(value);
  return rounded >= std::numeric_limits<std::int32_t>::min() && rounded <= std::numeric_limits<std::int32_t>::max();
}

std::string dateFormatOf(Shell& shell) {
  const TaskContext& task = shell.task().context();
  // The length is bounded by the array, so a format that fills it without a terminator is read
  // correctly.
  return std::string(task.dateFormat, strnlen(task.dateFormat, sizeof task.dateFormat));
}

// A date typed as it shows, 07/04/99: digits and the separators of the
// task's date format, nothing else. Unambiguous only where the field takes
// nothing but dates; as an expression it would be a division.
bool isBareDate(const std::string& text, const std::string& format) {
  // With the format MM/DD/YY, 07/04/99 passes. 070499 fails for want of a separator, and 07-04-99
  // because the dash is not in the format. Letters are refused even though the format contains
  // them.
  bool digit = false;
  bool separator = false;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (c != ' ' && !std::isalpha(static_cast<unsigned char>(c)) && format.find(c) != std::string::npos) {
      separator = true;
    } else {
      return false;
    }
  }
  return digit && separator;
}

// 'text', "text" or [text] alone: the text, taken without the evaluator so
// that memo texts longer than an expression may be are stored whole.
bool quotedText(const std::string& text, std::string& out) {
  // A single quote character would otherwise count as both its own opening and closing mark.
  if (text.size() < 2) return false;
  char open = text.front();
  char close = open == '[' ? ']' : open;
  if ((open != '\'' && open != '"' && open != '[') || text.back() != close) return false;
  // The first closing mark must also be the last character: 'a' + 'b' closes at its third
  // character, so it is left to the evaluator.
  if (text.find(close, 1) != text.size() - 1) return false;
  out = text.substr(1, text.size() - 2);
  return true;
}

// Dates go to the driver as their stored text, read through a date format
// of "CCYYMMDD" for the one call: exact for every year, and the one form
// that dates, compact dates and tagged variable fields all take.
class StoredDateFormat {
 public:
  // The array is cleared first so that no tail of a longer format remains behind the eight
  // letters, which are copied without a terminator.
  explicit StoredDateFormat(TaskContext& task) : task_(task) {
    std::memcpy(saved_, task.dateFormat, sizeof saved_);
    std::memset(task.dateFormat, 0, sizeof task.dateFormat);
    std::memcpy(task.dateFormat, "CCYYMMDD", 8);
  }
  // Restoring here covers every way out of the scope that holds the object.
  ~StoredDateFormat() { std::memcpy(task_.dateFormat, saved_, sizeof saved_); }
  // A copy would put the saved format back a second time, whenever it happened to be destroyed.
  StoredDateFormat(const StoredDateFormat&) = delete;
  StoredDateFormat& operator=(const StoredDateFormat&) = delete;

 private:
  TaskContext& task_;
  char saved_[sizeof(TaskContext::dateFormat)];
};

// Both limits lie below 65535, the largest length that the 16 bits filled in by storeFieldValue
// can express.
constexpr std::size_t kLongestMemoText = 65518;
constexpr std::size_t kLongestVariableText = 64000;

// Why `value` cannot go into `field`, or "" when it can.
std::string unfit(Shell& shell, WORKAREA* wa, const FieldInfo& field, Holds holds, const ExpressionValue& value) {
  auto shape = [&] { return " (" + shapeOf(field) + ")"; };
  switch (value.type == 'C' ? (holds == Holds::anything ? Holds::text : holds) : holds) {
    case Holds::text: {
      std::size_t length = value.text.find_last_not_of(' ') + 1;  // 0 for blanks only (npos + 1)
      std::size_t room = holds == Holds::anything ? kLongestVariableText : field.length;
      if (length > room) {
        return "the text is " + std::to_string(length) + " characters long, the field holds " + std::to_string(room) +
               shape();
      }
      return "";
    }
    case Holds::memo:
      if (value.text.size() > kLongestMemoText) {
        return "the text is " + std::to_string(value.text.size()) + " characters long, a memo holds " +
               std::to_string(kLongestMemoText);
      }
      return "";
    case Holds::number:
      if (!numberFits(value.number, field.length, field.decimals)) {
        return showValue(shell, wa, value) + " does not fit the field" + shape();
      }
      return "";
    case Holds::integer:
      if (!integerFits(value.number)) {
        return showValue(shell, wa, value) + " is beyond the range of an integer field (-2147483648 to 2147483647)";
      }
      return "";
    case Holds::anything:
      if (value.type == 'N' && !std::isfinite(value.number)) return showValue(shell, wa, value) + " is no number to store";
      [[fallthrough]];
    case Holds::date:
      // Years before 1000 read back as the empty date.
      if (value.type == 'D' && value.text.find_first_not_of(' ') != std::string::npos && value.text < "1000") {
        return "dates before the year 1000 cannot be stored";
      }
      return "";
    default:
      return "";
  }
}

}  // namespace

bool parseAssignments(Shell& shell, WORKAREA* wa, const std::string& text, std::vector<Assignment>& out,
                      std::string& error) {
  const std::string usage = "REPLACE field WITH value [, field WITH value ...]";
  out.clear();
  std::vector<std::string> items = splitList(text);
  if (items.empty()) {
    error = usage;
    return false;
  }
  const std::vector<FieldInfo> fields = fieldsOf(shell, wa);
  out.reserve(items.size());
  for (const std::string& item : items) {
    const std::string_view whole(item);
    std::size_t nameEnd = whole.find_first_of(" \t");
    std::string_view rest = nameEnd == std::string_view::npos ? "" : trimmedView(whole.substr(nameEnd));
    std::size_t withEnd = rest.find_first_of(" \t");
    if (nameEnd == std::string_view::npos || withEnd == std::string_view::npos ||
        !sameWord(rest.substr(0, withEnd), "WITH") || trimmedView(rest.substr(withEnd)).empty()) {
      error = usage;
      return false;
    }
    std::string name = item.substr(0, nameEnd);
    const FieldInfo* field = fieldNamed(fields, name);
    if (field == nullptr) {
      error = "REPLACE: no field " + name;
      return false;
    }
    out.push_back({*field, std::string(trimmedView(rest.substr(withEnd)))});
  }
  return true;
}

bool fieldValue(Shell& shell, WORKAREA* wa, const FieldInfo& field, const std::string& expression,
                ExpressionValue& out, std::string& error, const char* command) {
  // Made only for a message: this runs for every value a script stores.
  auto where = [&] { return std::string(command) + " " + field.name + ": "; };
  Holds holds = holdsOf(field);
  if (holds == Holds::nothing || (field.type == 'D' && field.length < 8)) {
    error = where() + "the shell cannot store values in a field of type " + shapeOf(field);
    return false;
  }
  out = ExpressionValue{};
  if (holds == Holds::date && isBareDate(expression, dateFormatOf(shell))) {
    if (!evaluateExpression(shell, wa, "CTOD('" + expression + "')", out)) {
      shell.printErrors();
      error = where() + expression + " is not a date in the format " + dateFormatOf(shell);
      return false;
    }
  } else if (quotedText(expression, out.text)) {
    out.type = 'C';
  } else if (!evaluateExpression(shell, wa, expression, out)) {
    shell.printErrors();
    error = where() + "no value: the expression failed";
    return false;
  }
  if (!takes(holds, out.type)) {
    error = where() + "the value is " + typeName(out.type) + ", the field is " + shapeOf(field);
    return false;
  }
  std::string why = unfit(shell, wa, field, holds, out);
  if (!why.empty()) {
    error = where() + why;
    return false;
  }
  return true;
}

bool storeFieldValue(Shell& shell, WORKAREA* wa, const FieldInfo& field, const ExpressionValue& value) {
  VALUE stored{};
  // A local copy gives the driver a writable pointer that lives until the call returns.
  std::string text = value.text;
  switch (value.type) {
    case 'C':
      stored.type = holdsOf(field) == Holds::memo ? kValueMemoText : kValueText;
      stored.length = static_cast<std::uint16_t>(text.size());
      stored.payload.pointer = text.data();
      break;
    case 'N':
      if (holdsOf(field) == Holds::integer) {
        stored.type = kValueInt32;
        // Rounds halves away from zero, as integerFits does, so 2.5 is stored as 3 and the range
        // checked is the range stored.
        stored.payload.integer = static_cast<std::int32_t>(std::lround(value.number));
      } else {
        stored.type = kValueDouble;
        stored.payload.number = value.number;
      }
      break;
    case 'L':
      stored.type = kValueLogical;
      stored.payload.integer = value.logical ? 1 : 0;
      break;
    case 'D': {
      StoredDateFormat storedForm(shell.task().context());
      stored.type = kValueDateText;
      stored.payload.pointer = text.data();
      // Returns from inside the block because the format object must still be alive during the
      // call; the shared call at the end would run with the task's own format back in place.
      return shell.methods().dbfPutValue(wa, field.number, &stored) != 0;
    }
    default:
      return false;
  }
  return shell.methods().dbfPutValue(wa, field.number, &stored) != 0;
}

bool replaceInRecord(Shell& shell, WORKAREA* wa, const std::vector<Assignment>& assignments) {
  std::int32_t atEnd = 0;
  shell.methods().dbfEof(wa, &atEnd);
  if (atEnd) {
    shell.printError("REPLACE: no current record (end of file)");
    return false;
  }
  // One slot for each assignment, so the second loop can pair value and field by index.
  std::vector<ExpressionValue> values(assignments.size());
  for (std::size_t i = 0; i < assignments.size(); ++i) {
    std::string error;
    // Since nothing is stored yet, "a WITH b, b WITH a" swaps the two fields.
    if (!fieldValue(shell, wa, assignments[i].field, assignments[i].expression, values[i], error)) {
      shell.printError(error);
      return false;
    }
  }
  for (std::size_t i = 0; i < assignments.size(); ++i) {
    if (!storeFieldValue(shell, wa, assignments[i].field, values[i])) return false;
  }
  return true;
}

}  // namespace qf::shell
