// ORDER, ORDKEY and INDEXKEY, QKEYVAL: the area's orders as values.
#include <cstring>

#include "expr/builtins.h"
#include "expr/function_support.h"
#include "expr/key_values.h"
#include "expr/order_queries.h"

namespace qf::expr {

namespace {

constexpr std::size_t kMaxTagName = 63;
constexpr std::size_t kMaxKeyText = 255;

}  // namespace

void functionOrder(ValueSlot* first, TaskContext& task) {
  resultNumber(task, *first, controllingOrderPosition(expressionWorkArea(task)));
}

void functionOrderKey(ValueSlot* first, TaskContext& task) {
  char text[kMaxKeyText + 1];
  std::size_t length = controllingOrderKeyText(expressionWorkArea(task), text, sizeof text);
  resultText(task, *first, text, length);
}

// The value follows the order's key type whatever type the compiler gave it.
void functionQkeyval(ValueSlot* first, TaskContext& task) {
  char name[kMaxTagName + 1];
  std::size_t length = slotLength(*first);
  // A longer name is cut to 63 characters, which leaves room for the NUL that the lookup by C
  // string needs.
  if (length > kMaxTagName) length = kMaxTagName;
  std::memcpy(name, first->data, length);
  name[length] = '\0';
  NamedOrderKey key;
  // Without a matching order there is no key type to follow, so the result is an empty character
  // value.
  if (!namedOrderCurrentKey(task, expressionWorkArea(task), name, key)) {
    resultText(task, *first, "", 0);
    return;
  }
  switch (key.keyType) {
    case kKeyInteger:
    case kKeyNumber:
      // Integer keys also hold the 8-byte sortable double, so both numeric types decode alike.
      resultNumber(task, *first, KeyToNumber(key.bytes));
      break;
    case kKeyDate:
      resultNumber(task, *first, KeyToNumber(key.bytes), kTypeDayNumber);
      // A date key has the same bytes as a number; only the result type differs.
      break;
    case kKeyLogical:
      resultLogical(task, *first, key.bytes[0] != 'F');
      break;
    default:
      // The cap keeps the read inside key.bytes, whatever length was reported.
      resultText(task, *first, key.bytes, key.keyLength < kMaxKeyLength ? key.keyLength : kMaxKeyLength);
      break;
  }
}

}  // namespace qf::expr
