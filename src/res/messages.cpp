/*
 * Finds a message's text by a linear search of a table that the preprocessor expands from
 * messages.inc, the same list that gives ErrorCode its names.
 */
#include "res/messages.h"

#include "frame/call.h"

namespace qf {
namespace {

struct Message {
  unsigned code;
  const char* text;
};

constexpr Message kMessages[] = {
#define QF_MESSAGE(name, code, text) {code, text},
#include "res/messages.inc"
#undef QF_MESSAGE
};

}  // namespace

const char* messageText(unsigned code) {
  for (const Message& message : kMessages) {
    if (message.code == code) return message.text;
  }
  return nullptr;
}

}  // namespace qf

extern "C" QF_EXPORT const char* qorfoxMessageText(unsigned code) { return qf::messageText(code); }
