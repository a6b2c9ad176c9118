/*
 * Translates expression text into a block of postfix items in one pass, with no syntax tree in
 * between. A cursor moves through the text while the parse methods call one another: expressions
 * ask for operands, and groups and calls ask for expressions again. Finished items go to the front
 * of the task's work buffer; operators still waiting for their right operand go to a stack behind
 * them. The finished body is type-checked in place and then copied to a host allocation. A false
 * from a parse method ends the whole compile, so buffer and stack are not repaired after an error.
 */
#include "expr/compiler.h"

#include <cstring>
#include <vector>

#include "expr/compiled_program.h"
#include "expr/host_calls.h"
#include "expr/name_lookup.h"
#include "expr/operator_table.h"
#include "expr/type_check.h"
#include "frame/errors.h"
#include "frame/host_memory.h"
#include "platform/platform.h"
#include "values/value_conversions.h"

namespace qf::expr {

namespace {

// The operator stack lies right behind the output area in the work buffer.
constexpr std::size_t kOperatorStackEntries = 64;
// 3968 bytes of output and 64 entries of 2 bytes make 4096, which has to fill the work buffer
// exactly; changing one size means changing another.
static_assert(kProgramCapacity + 2 * kOperatorStackEntries == kWorkBufferSize);

// Lies above the operator rows, so topIsRow can tell a waiting operator from an open parenthesis
// with one comparison.
constexpr std::uint16_t kOpenMarker = 0xFFFD;   // open parenthesis or call
// Says that the expression ends here without an error. It must differ from kNotFound, which stops
// the compile.
constexpr int kNoOperator = -2;
constexpr std::size_t kMaxAliasLength = 63;
constexpr std::size_t kMaxFieldNameLength = 10;
// Limits the characters that are converted, not those that are read: the cursor still passes a
// longer literal to its end.
constexpr std::size_t kNumericLiteralLimit = 49;
constexpr double kDefaultStrLength = 10;
constexpr double kSubstrToTheEnd = 32767;
// Negations wait for their operand and are emitted after it; each takes two
// bytes of output, so more of them than this can never fit.
constexpr std::size_t kMaxPendingNegations = kProgramCapacity / 2;

// NUL is left out on purpose: the loops that skip blanks stop at the end of the text because of
// it.
bool isBlank(char c) { return c >= 0x01 && c <= 0x20; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentifierStart(char c) { return c == '_' || platform::isAlphaChar(static_cast<unsigned char>(c)); }
bool isIdentifierChar(char c) { return isIdentifierStart(c) || isDigit(c); }

// Only the text is folded to upper case, so `word` has to be given in upper case. A text that ends
// early does not match.
bool startsWithIgnoringCase(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word) {
    if (*text == '\0' || platform::upperChar(static_cast<unsigned char>(*text)) != static_cast<unsigned char>(*word)) {
      return false;
    }
  }
  return true;
}

// A '-' right before a digit or '.' starts a numeric literal; before
// anything else that starts an operand it negates that operand. Any other
// '-' stays the literal it always was ("-" alone is 0).
bool startsNegatedOperand(const char* minus) {
  // "-5" is a literal, while "- 5" and "-x" are negations. "--5" is a negation followed by the
  // literal -5, because the second '-' is looked at afresh.
  const char next = minus[1];
  if (isDigit(next) || next == '.') return false;
  const char* after = minus + 1;
  while (isBlank(*after)) ++after;
  return isDigit(*after) || *after == '.' || *after == '(' || *after == '-' || isIdentifierStart(*after);
}

bool startsWithConnective(const char* text) {
  return startsWithIgnoringCase(text, ".AND.") || startsWithIgnoringCase(text, ".OR.") ||
         startsWithIgnoringCase(text, ".NOT.");
}

bool sameNameIgnoringCase(const char* stored, const char* name, std::size_t length) {
  // Looking at 11 characters is enough to see that a stored name is longer than the 10 allowed,
  // and a stored name without a NUL is not followed further.
  if (stored == nullptr || strnlen(stored, kMaxFieldNameLength + 1) != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (platform::upperChar(static_cast<unsigned char>(stored[i])) !=
        platform::upperChar(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  return true;
}

// The operand kind of a field whose reader reports value type `type`.
bool kindOfValueType(std::uint16_t type, std::uint16_t& kind) {
  switch (type) {
    case kValueText:
    case kValueMemoText: kind = kFieldCharacter; return true;
    case kValueLogical: kind = kFieldLogical; return true;
    case kValueDayNumber: kind = kFieldDayNumber; return true;
    case kValueNumericField: kind = kFieldNumber; return true;
    default: return false;
  }
}

// Length and decimals of the field referenced last, for STR's defaults.
struct FieldInfo {
  bool valid = false;
  double decimals = 0;
  double length = 0;
};

class Compiler {
 public:
  Compiler(TaskContext& task, const char* text)
      : task_(task), text_(text), cursor_(text), out_(task.workBuffer) {}

  int compile(std::uint8_t** result);

 private:
  // `no` leaves the error to the caller; `reported` makes the caller fail without adding one of
  // its own.
  enum class Found { yes, no, reported };

  // ---- output and operator stack, both bounded
  bool emit(const void* bytes, std::size_t count);
  bool emitWord(std::uint16_t word);
  bool emitNumber(double value);
  bool emitCharacterLiteral(const char* text, std::size_t length);
  bool push(std::uint16_t entry);
  // Needs a stack that is not empty; topIsRow tests the depth before it calls this.
  std::uint16_t top() const { return readWord(stack() + 2 * (depth_ - 1)); }
  void pop() { --depth_; }
  bool topIsRow() const { return depth_ > 0 && top() < kOpenMarker; }
  std::uint8_t* stack() const { return out_ + kProgramCapacity; }

  // ---- parsing
  void skipBlanks() {
    while (isBlank(*cursor_)) ++cursor_;
  }
  bool parseExpression();
  bool parseOperand();
  bool notePendingNegation(std::uint16_t row);
  bool parsePlainOperand(const char* operandText);
  bool parseGroup(const char* operandText);
  bool parseNumericLiteral();
  bool parseCharacterLiteral(const char* operandText);
  bool parseIdentifier(const char* operandText);
  bool parseFieldReference(const char* operandText, const char* name, std::size_t length);
  bool parseFunctionCall(const char* name, std::size_t length);
  bool appendDefaultArguments(int row, int& count, const char* firstArgument);
  int readOperator();

  // ---- fields
  Found findField(const char* name, std::size_t length, std::uint16_t& number);
  Found operandKind(std::uint16_t areaNumber, std::uint16_t number, std::uint16_t& kind);
  void noteField(std::uint16_t areaNumber, std::uint16_t number);

  TaskContext& task_;
  const char* text_;
  const char* cursor_;
  std::uint8_t* out_;
  std::size_t used_ = 0;
  std::size_t depth_ = 0;
  FieldInfo fieldInfo_;
  // Shared by all nested operands: each one uses the part above the count it found on entry.
  std::uint16_t negations_[kMaxPendingNegations];
  std::size_t pendingNegations_ = 0;
  // The innermost open construct is a function call's argument list: a
  // missing operator there is a missing delimiter, reported by the call.
  bool inArguments_ = false;
};

// Sets a flag for its lifetime and puts the old value back.
class FlagScope {
 public:
  // The old value is taken before the body overwrites the flag. Nested scopes therefore unwind
  // correctly, also when a parse method returns early.
  FlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~FlagScope() { flag_ = saved_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

bool Compiler::emit(const void* bytes, std::size_t count) {
  // used_ never exceeds the capacity, so the subtraction cannot wrap, as a sum with a huge count
  // could.
  if (count > kProgramCapacity - used_) {
    reportCode(kExprTooManyParameters);
    return false;
  }
  std::memcpy(out_ + used_, bytes, count);
  used_ += count;
  return true;
}

bool Compiler::emitWord(std::uint16_t word) {
  std::uint8_t bytes[2];
  writeWord(bytes, word);
  return emit(bytes, 2);
}

bool Compiler::emitNumber(double value) {
  std::uint8_t bytes[10];
  writeWord(bytes, kNumericLiteral);
  std::memcpy(bytes + 2, &value, sizeof value);
  return emit(bytes, sizeof bytes);
}

bool Compiler::emitCharacterLiteral(const char* text, std::size_t length) {
  // Checks the whole item, with its 4 bytes of kind and length, before the first word is written.
  // It also keeps the length below 65536, so the cast to 16 bits loses nothing.
  if (length + 4 > kProgramCapacity - used_) {
    reportCode(kExprTooManyParameters);
    return false;
  }
  return emitWord(kCharacterLiteral) && emitWord(static_cast<std::uint16_t>(length)) && emit(text, length);
}

bool Compiler::push(std::uint16_t entry) {
  if (depth_ == kOperatorStackEntries) {
    reportCode(kExprTooManyParameters);
    return false;
  }
  writeWord(stack() + 2 * depth_, entry);
  ++depth_;
  return true;
}

int Compiler::compile(std::uint8_t** result) {
  *result = nullptr;
  if (out_ == nullptr) {
    reportCode(kMemoryOrb);
    return 0;
  }
  // The header holds the whole source text, so a text that cannot fit is
  // refused before it is measured to its end.
  std::size_t sourceLength = strnlen(text_, kProgramCapacity);
  // The header is laid out like a character literal followed by one word, so the literal writer
  // serves for it. A text without a NUL in its first 3968 characters asks for 3969 bytes here and
  // is refused.
  if (!emitCharacterLiteral(text_, sourceLength + 1) || !emitWord(task_.currentArea)) return 0;
  const std::size_t bodyOffset = used_;

  if (!parseExpression()) return 0;
  if (depth_ != 0) {
    reportError(kExprIncomplete, text_);
    return 0;
  }
  if (!emitWord(kEndOfProgram)) return 0;
  // The check gets the body without the header, but with its end item, so kEndOfProgram has to be
  // emitted first. The task's resultType changes only when a type was found.
  std::uint16_t type = typeCheckBody(out_ + bodyOffset, used_ - bodyOffset);
  if (type == 0) return 0;
  task_.resultType = type;

  // The program is built in the task's work buffer, so the caller gets a copy of its own. It is
  // made last, and no failure after it could leave it behind.
  auto* block = static_cast<std::uint8_t*>(hostAllocate(used_ + kProgramSpare));
  if (block == nullptr) {
    reportCode(kMemoryOrb);
    return 0;
  }
  std::memcpy(block, out_, used_);
  *result = block;
  return 1;
}

// Binary operators by precedence, all left-associative.
bool Compiler::parseExpression() {
  // Operands are emitted as soon as they are read; an operator waits on the stack until the next
  // one shows whether its right operand is complete.
  if (!parseOperand()) return false;
  for (;;) {
    int row = readOperator();
    if (row == kNotFound) return false;
    if (row == kNoOperator) break;
    // The >= makes equal ranks left-associative: in a - b - c the second '-' first sends out the
    // waiting one, giving a b - c -. An operator of higher rank than the waiting one is pushed
    // above it and so comes out earlier.
    while (topIsRow() && kOperatorTable[top()].precedence >= kOperatorTable[row].precedence) {
      std::uint16_t waiting = top();
      pop();
      if (!emitWord(waiting)) return false;
    }
    if (!push(static_cast<std::uint16_t>(row))) return false;
    if (!parseOperand()) return false;
  }
  // Stops at an open marker, so an expression inside parentheses leaves the operators waiting
  // outside them alone.
  while (topIsRow()) {
    std::uint16_t waiting = top();
    pop();
    if (!emitWord(waiting)) return false;
  }
  return true;
}

// An operand, with any constants or negations (logical, or a unary minus)
// in front of it. A negation binds to the operand right behind it and is
// emitted after it; a run of
// them is collected here rather than by recursion, so no text can exhaust
// the machine's stack.
bool Compiler::parseOperand() {
  // An operand in parentheses comes back here while outer negations still wait. This mark keeps it
  // from emitting those.
  const std::size_t firstNegation = pendingNegations_;
  bool parsed = false;
  for (;;) {
    // Taken before the blanks are skipped, so an error shows the text from where the operand was
    // expected.
    const char* operandText = cursor_;
    skipBlanks();
    char c = *cursor_;
    if (c == '-' && startsNegatedOperand(cursor_)) {
      if (!notePendingNegation(kRowUnaryMinus)) break;
      ++cursor_;
      continue;
    }
    // The blank in "NOT " keeps a field name such as NOTES from being read as a negation. Text
    // that the lookup does not know, such as ".5", goes on to the plain operands.
    if (c == '.' || c == '!' || startsWithIgnoringCase(cursor_, "NOT ")) {
      int row = lookupWord(cursor_, kRowFirstConstant, kRowLastNegation);
      if (row != kNotFound) {
        cursor_ += kOperatorTable[row].nameLength;
        // Rows before the first negation are constants, complete operands in themselves, so the
        // loop ends here. The negations in front of them are still emitted after it.
        if (row < kRowFirstNegation) {
          parsed = emitWord(static_cast<std::uint16_t>(row));
          break;
        }
        if (!notePendingNegation(static_cast<std::uint16_t>(row))) break;
        continue;
      }
    }
    parsed = parsePlainOperand(operandText);
    break;
  }
  while (parsed && pendingNegations_ > firstNegation) parsed = emitWord(negations_[--pendingNegations_]);
  // Negations come out last in, first out: "-.NOT.x" gives x, then .NOT., then the minus. After a
  // failure some may be left, and this drops them.
  pendingNegations_ = firstNegation;
  return parsed;
}

bool Compiler::notePendingNegation(std::uint16_t row) {
  // Counts the bytes the waiting negations will need on top of those already used. As used_ is at
  // least 0, it also keeps the index below 1984, the size of the array.
  if (used_ + 2 * (pendingNegations_ + 1) > kProgramCapacity) {
    reportCode(kExprTooManyParameters);
    return false;
  }
  negations_[pendingNegations_++] = row;
  return true;
}

bool Compiler::parsePlainOperand(const char* operandText) {
  char c = *cursor_;
  if (c == '(') return parseGroup(operandText);
  // A '-' that gets here was not taken as a negation by parseOperand, so it belongs to the number.
  if (isDigit(c) || c == '+' || c == '-' || c == '.') return parseNumericLiteral();
  if (c == '\'' || c == '"') return parseCharacterLiteral(operandText);
  if (isIdentifierStart(c)) return parseIdentifier(operandText);
  reportError(kExprParameter, operandText);
  return false;
}

bool Compiler::parseGroup(const char* operandText) {
  ++cursor_;
  // Inside parentheses a missing operator is an operator error again, even when the group stands
  // in an argument list.
  FlagScope group(inArguments_, false);
  if (!push(kOpenMarker) || !parseExpression()) return false;
  skipBlanks();
  if (*cursor_ != ')') {
    reportError(kExprParentheses, operandText);
    return false;
  }
  ++cursor_;
  // parseExpression has removed the operators above it, so the top entry is the marker pushed by
  // this group.
  pop();
  return true;
}

// The first character and every following digit or '.'; no exponent.
bool Compiler::parseNumericLiteral() {
  // The first character is taken unseen because it may be a sign or a dot.
  const char* start = cursor_;
  const char* end = start + 1;
  while (isDigit(*end) || *end == '.') ++end;
  std::size_t length = static_cast<std::size_t>(end - start);
  double value = values::textToDouble(start, length < kNumericLiteralLimit ? length : kNumericLiteralLimit);
  // "1.AND.x": the dot that ends the digits starts the connective.
  if (end[-1] == '.' && startsWithConnective(end - 1)) --end;
  cursor_ = end;
  return emitNumber(value);
}

bool Compiler::parseCharacterLiteral(const char* operandText) {
  char delimiter = *cursor_;
  const char* start = cursor_ + 1;
  // The literal ends at the next character equal to its opening quote; the other kind of quote may
  // stand inside it. Two quotes in a row give a literal of length 0.
  const char* close = std::strchr(start, delimiter);
  if (close == nullptr) {
    reportError(kExprStringDelimiter, operandText);
    return false;
  }
  cursor_ = close + 1;
  return emitCharacterLiteral(start, static_cast<std::size_t>(close - start));
}

bool Compiler::parseIdentifier(const char* operandText) {
  const char* name = cursor_;
  while (isIdentifierChar(*cursor_)) ++cursor_;
  std::size_t length = static_cast<std::size_t>(cursor_ - name);
  const char* after = cursor_;
  while (isBlank(*after)) ++after;
  // Blanks may stand between a function's name and its parenthesis. For a field the cursor stays
  // right behind the name, so an alias dot or arrow has to follow without a blank.
  if (*after == '(') {
    cursor_ = after;
    return parseFunctionCall(name, length);
  }
  return parseFieldReference(operandText, name, length);
}

bool Compiler::parseFieldReference(const char* operandText, const char* name, std::size_t length) {
  // An alias makes its area current for this operand only.
  CurrentAreaGuard areaGuard(task_);
  // In "A.AND.B" the dot begins the connective, so A is a field and not an alias.
  bool aliasByDot = *cursor_ == '.' && !startsWithConnective(cursor_);
  bool aliasByArrow = cursor_[0] == '-' && cursor_[1] == '>';
  if (aliasByDot || aliasByArrow) {
    std::uint16_t area = 0;
    // A longer name is not cut to fit: the area stays 0 and the alias error follows.
    if (length <= kMaxAliasLength) {
      char alias[kMaxAliasLength + 1];
      std::memcpy(alias, name, length);
      alias[length] = '\0';
      area = host()->areaOfAlias(alias);
      // The host is asked first, so a real alias called FIELD wins over this meaning of the
      // current area.
      if (area == 0 && length == 5 && startsWithIgnoringCase(alias, "FIELD")) area = task_.currentArea;
    }
    if (area == 0) {
      reportCode(kExprAlias);
      return false;
    }
    task_.currentArea = area;
    cursor_ += aliasByArrow ? 2 : 1;
    name = cursor_;
    while (isIdentifierChar(*cursor_)) ++cursor_;
    length = static_cast<std::size_t>(cursor_ - name);
  }

  std::uint16_t number = 0;
  std::uint16_t kind = 0;
  const std::uint16_t area = task_.currentArea;
  Found found = findField(name, length, number);
  // The second lookup overwrites the first result, so one test below covers an unknown name and a
  // field without a usable type.
  if (found == Found::yes) found = operandKind(area, number, kind);
  if (found != Found::yes) {
    if (found == Found::no) reportError(kExprParameter, operandText);
    return false;
  }
  noteField(area, number);
  return emitWord(kind) && emitWord(number) && emitWord(area);
}

Compiler::Found Compiler::findField(const char* name, std::size_t length, std::uint16_t& number) {
  // An alias with nothing behind it gives length 0 and ends here as not found.
  if (length == 0 || length > kMaxFieldNameLength) return Found::no;
  HostModeGuard mode;
  std::uint16_t count = host()->fieldCount();
  // Field numbers start at 1. With a count of 65535 the 16-bit k wraps to 0 after the last field,
  // and the second condition ends the loop.
  for (std::uint16_t k = 1; k <= count && k != 0; ++k) {
    if (sameNameIgnoringCase(host()->fieldName(k), name, length)) {
      number = k;
      return Found::yes;
    }
  }
  return Found::no;
}

// The kind follows the value type the field's reader reports. Fields of this
// driver's tables are known by their type letter; any other field is asked
// for its type through its area's own methods.
Compiler::Found Compiler::operandKind(std::uint16_t areaNumber, std::uint16_t number, std::uint16_t& kind) {
  // The number starts at 1 and the table at 0. Letters the switch does not list fall through to
  // the area's own methods.
  if (const DbfArea* area = ownTableOf(task_, areaNumber); area != nullptr && number <= area->fieldCount) {
    switch (area->fieldTable[number - 1].type) {
      case 'C':
      case 'M': kind = kFieldCharacter; return Found::yes;
      case 'L': kind = kFieldLogical; return Found::yes;
      case 'D': kind = kFieldDayNumber; return Found::yes;
      case 'N':
      case 'F': kind = kFieldNumber; return Found::yes;
      default: break;
    }
  }
  WORKAREA* wa = workAreaOf(task_, areaNumber);
  const DriverMethodTable* methods = methodsOf(wa);
  if (methods == nullptr) return Found::no;
  VALUE value{};
  value.type = kValueAskType;
  if (!methods->dbfGetValue(wa, number, &value)) return Found::reported;
  return kindOfValueType(value.type, kind) ? Found::yes : Found::no;
}

void Compiler::noteField(std::uint16_t areaNumber, std::uint16_t number) {
  // Cleared first, so a field outside this driver's tables leaves no sizes of an earlier field
  // behind.
  fieldInfo_ = FieldInfo{};
  if (const DbfArea* area = ownTableOf(task_, areaNumber); area != nullptr && number <= area->fieldCount) {
    FieldEntry entry = area->fieldTable[number - 1];
    fieldInfo_.valid = true;
    fieldInfo_.length = entry.length;
    fieldInfo_.decimals = entry.decimals;
  }
}

bool Compiler::parseFunctionCall(const char* name, std::size_t length) {
  // Forgets fields in front of the call, so in x + STR(5) the defaults do not come from x. Fields
  // inside the arguments set it again.
  fieldInfo_ = FieldInfo{};
  int row = lookupExact(name, length, kRowFirstFunction);
  if (row == kNotFound) {
    reportError(kExprFunction, name);
    return false;
  }
  ++cursor_;
  // Keeps operators waiting outside the call from being emitted among its arguments.
  if (!push(kOpenMarker)) return false;
  FlagScope arguments(inArguments_, true);
  const char* firstArgument = cursor_;
  int count = 0;
  skipBlanks();
  if (*cursor_ != ')') {
    for (;;) {
      const char* ahead = cursor_;
      while (isBlank(*ahead)) ++ahead;
      // Text that ends where an argument should begin, as in "F(a,", is reported as a missing
      // parenthesis rather than as a bad operand.
      if (*ahead == '\0') {
        reportError(kExprParentheses, name);
        return false;
      }
      if (!parseExpression()) return false;
      ++count;
      skipBlanks();
      if (*cursor_ == ')') break;
      if (*cursor_ == ',') {
        ++cursor_;
        continue;
      }
      // In "F(a b)" the argument ends at b without an error from readOperator, and this reports
      // the missing delimiter.
      reportError(*cursor_ == '\0' ? kExprParentheses : kExprDelimiters, name);
      return false;
    }
  }
  ++cursor_;
  pop();
  // A false here has already been reported. A wrong count that no default can mend comes back as
  // true and is caught by the next test.
  if (count != kOperatorTable[row].argumentCount && !appendDefaultArguments(row, count, firstArgument)) return false;
  if (count != kOperatorTable[row].argumentCount) {
    reportError(kExprParameterCount, name);
    return false;
  }
  // The function's row follows its arguments, including added ones, as the postfix order requires.
  return emitWord(static_cast<std::uint16_t>(row));
}

bool Compiler::appendDefaultArguments(int row, int& count, const char* firstArgument) {
  if (row == kRowStr) {
    if (count == 1) {
      // With x of length 8 and 2 decimals, STR(x) is compiled as STR(x, 8, 2). STR(x + 1) gives
      // the same, since the field referenced last counts. Without such a field the values are 10
      // and 0.
      double length = fieldInfo_.valid && fieldInfo_.length > 0 ? fieldInfo_.length : kDefaultStrLength;
      if (!emitNumber(length)) return false;
      ++count;
    }
    // Tested after the count has grown, so a call with one argument gets both defaults, in the
    // order length, decimals.
    if (count == 2) {
      double decimals = fieldInfo_.valid && fieldInfo_.decimals > 0 ? fieldInfo_.decimals : 0;
      if (!emitNumber(decimals)) return false;
      ++count;
    }
  } else if (row == kRowSubstr && count == 2) {
    // Emitted as an ordinary third argument, so the function's row always finds three.
    if (!emitNumber(kSubstrToTheEnd)) return false;
    ++count;
  } else if (row == kRowFieldBytes && count == 2) {
    // The field's name as written: the first argument's text.
    const char* comma = std::strchr(firstArgument, ',');
    std::size_t length = comma != nullptr ? static_cast<std::size_t>(comma - firstArgument) : 0;
    if (!emitCharacterLiteral(firstArgument, length)) return false;
    ++count;
  }
  return true;
}

int Compiler::readOperator() {
  const char* searchText = cursor_;
  skipBlanks();
  char c = *cursor_;
  if (c == '\0' || c == ')' || c == ',') return kNoOperator;
  int row = lookupWord(cursor_, kRowFirstOperator, kRowLastOperator);
  // Tested before the error is reported, because the function call reports this case itself.
  if (row == kNotFound && inArguments_) return kNoOperator;
  if (row == kNotFound) {
    reportError(kExprOperator, searchText);
    return kNotFound;
  }
  cursor_ += kOperatorTable[row].nameLength;
  return row;
}

}  // namespace

int CompileExpression(TaskContext& task, const char* text, std::uint8_t** out) {
  if (out == nullptr) return 0;
  *out = nullptr;
  // A null text is compiled as an empty one, which fails with the error for a missing operand.
  if (text == nullptr) text = "";
  Compiler compiler(task, text);
  return compiler.compile(out);
}

int CompileExpression(const char* text, std::uint8_t** out) {
  TaskContext* task = currentTask();
  // Without a current task this returns 0 and reports nothing.
  if (task == nullptr) return 0;
  return CompileExpression(*task, text, out);
}

int CompileOverBlankRecord(TaskContext& task, DbfArea& area, const char* text, std::uint8_t** out) {
  // Needs a record buffer of recordLength bytes. Whatever reads the record during the compile sees
  // blanks instead of the current data.
  std::vector<std::uint8_t> saved(area.recordBuffer, area.recordBuffer + area.recordLength);
  std::memset(area.recordBuffer, ' ', area.recordLength);
  int compiled = CompileExpression(task, text, out);
  // Runs after a failed compile too, so the caller's record is unchanged either way.
  std::memcpy(area.recordBuffer, saved.data(), saved.size());
  return compiled;
}

}  // namespace qf::expr
