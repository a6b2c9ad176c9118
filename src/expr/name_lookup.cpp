/*
 * Turns names in expression text into row numbers of kOperatorTable. Both lookups upper-case the
 * text into a bounded local token and scan rows upwards, so the first matching row wins. They
 * differ in which side may be longer: the token in lookupWord, the row's name in lookupExact.
 */
#include "expr/name_lookup.h"

#include <cstring>

#include "expr/operator_table.h"
#include "platform/platform.h"

namespace qf::expr {

namespace {

// Longest token copied for a lookup; longer than every name in the table.
constexpr std::size_t kTokenCapacity = 19;

std::size_t copyUpperToken(const char* text, std::size_t length, char* token) {
  std::size_t n = 0;
  while (n < length && n < kTokenCapacity && text[n] != '\0') {
    token[n] = static_cast<char>(platform::upperChar(static_cast<unsigned char>(text[n])));
    ++n;
  }
  token[n] = '\0';
  return n;
}

}  // namespace

int lookupWord(const char* text, int firstRow, int lastRow) {
  std::size_t length = 0;
  while (text[length] != '\0' && static_cast<unsigned char>(text[length]) > ' ' && length < kTokenCapacity) {
    ++length;
  }
  char token[kTokenCapacity + 1];
  length = copyUpperToken(text, length, token);
  for (int row = firstRow; row <= lastRow && row < kOperatorRows; ++row) {
    const OperatorRow& entry = kOperatorTable[row];
    // Only the row's length is compared, so text may follow the name directly. Where one name
    // begins another, the longer needs the earlier row to be found.
    if (entry.nameLength > 0 && entry.nameLength <= length && std::memcmp(token, entry.name, entry.nameLength) == 0) {
      return row;
    }
  }
  return kNotFound;
}

int lookupExact(const char* name, std::size_t length, int firstRow) {
  if (length == 0 || length > kTokenCapacity) return kNotFound;
  char token[kTokenCapacity + 1];
  length = copyUpperToken(name, length, token);
  for (int row = firstRow; row < kOperatorRows; ++row) {
    const OperatorRow& entry = kOperatorTable[row];
    if (length > entry.nameLength) continue;
    if (std::memcmp(token, entry.name, length) != 0) continue;
    // SUBS is enough for a row named SUBSTR, while SUB is not.
    if (length >= 4 || length == entry.nameLength) return row;
  }
  return kNotFound;
}

}  // namespace qf::expr
