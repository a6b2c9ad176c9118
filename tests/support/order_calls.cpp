/*
 * Plays the host's part for the driver's order calls. The wrappers that create, add, focus and
 * remove orders build zeroed parameter records on their own stack, point them at the caller's
 * strings, make one call and pass its answer on unchanged. Numbers come back in a VALUE whose
 * first payload bytes are read as a word. The records end with the wrapper, so their pointers are
 * good for that one call.
 */
#include "support/order_calls.h"

#include <cstring>

namespace qf::test {

namespace {

// The first two payload bytes in the machine's byte order; a zeroed VALUE that the call left alone
// reads as 0.
std::uint16_t payloadWord(const VALUE& value) {
  std::uint16_t word = 0;
  std::memcpy(&word, value.payload.bytes, sizeof word);
  return word;
}

}  // namespace

std::uint16_t OrderCalls::create(WORKAREA* wa, const OrderRequest& request, std::uint16_t* number) const {
  DBORDERCONDINFO condition{};
  // An empty text becomes a null pointer, which is how the record says "none" for the condition,
  // the bag and the tag.
  condition.forText = request.forText.empty() ? nullptr : request.forText.c_str();
  condition.descending = request.descending ? 1 : 0;
  VALUE key{};
  key.type = kValueText;
  key.payload.pointer = const_cast<char*>(request.key.c_str());
  VALUE result{};
  DBORDERCREATEINFO info{};
  info.condition = &condition;
  info.bagName = request.bag.empty() ? nullptr : request.bag.c_str();
  info.tagName = request.tag.empty() ? nullptr : request.tag.c_str();
  info.flags = static_cast<std::uint16_t>((request.unique ? kCreateUnique : 0) | (request.custom ? kCreateCustom : 0));
  info.result = &result;
  info.keyExpression = &key;
  std::uint16_t answer = m_.dbfOrderCreate(wa, &info);
  if (number != nullptr) *number = payloadWord(result);
  return answer;
}

std::uint16_t OrderCalls::add(WORKAREA* wa, const std::string& bag, std::uint16_t* number) const {
  VALUE name{};
  name.type = kValueText;
  name.payload.pointer = const_cast<char*>(bag.c_str());
  VALUE result{};
  DBORDERINFO info{};
  info.bag = &name;
  info.result = &result;
  std::uint16_t answer = m_.dbfOrderListAdd(wa, &info);
  if (number != nullptr) *number = payloadWord(result);
  return answer;
}

std::uint16_t OrderCalls::focus(WORKAREA* wa, std::uint16_t number, std::uint16_t* previous) const {
  VALUE request{};
  // The order number travels as two raw bytes in the value where `add` passes a name; the value's
  // type stays 0.
  std::memcpy(request.payload.bytes, &number, sizeof number);
  VALUE result{};
  DBORDERINFO info{};
  info.bag = &request;
  info.result = &result;
  std::uint16_t answer = m_.dbfOrderListFocus(wa, &info);
  if (previous != nullptr) *previous = payloadWord(result);
  return answer;
}

std::uint16_t OrderCalls::remove(WORKAREA* wa) const {
  DBORDERINFO info{};
  return m_.dbfOrderListDelete(wa, &info);
}

std::string OrderCalls::text(WORKAREA* wa, std::uint16_t code, std::uint16_t orderArgument) const {
  char answer[512] = {};
  // The order argument goes in through the work area's own result value, so it must be there
  // before the call; without a result value it is not passed.
  if (wa->resultValue != nullptr) std::memcpy(wa->resultValue, &orderArgument, sizeof orderArgument);
  std::uint16_t length = m_.dbfOrderInfo(wa, code, answer);
  if (length == 0) return "";
  return answer;
}

std::uint16_t OrderCalls::controlling(WORKAREA* wa) const {
  std::uint16_t number = 0;
  m_.dbfOrderInfo(wa, 1, &number);
  return number;
}

std::uint32_t OrderCalls::keyNumber(WORKAREA* wa) const {
  std::uint32_t number = 0;
  m_.dbfOrderInfo(wa, 4, &number);
  return number;
}

}  // namespace qf::test
