// Error codes reported to the host, by name.
#pragma once

#include <cstdint>

namespace qf {

enum ErrorCode : std::uint16_t {
#define QF_MESSAGE(name, code, text) name = code,
#include "res/messages.inc"
#undef QF_MESSAGE
};

// Text of a code, or null when the driver has no such message.
const char* messageText(unsigned code);

}  // namespace qf

// Stand-in for the string table on systems whose modules carry no resources.
extern "C" const char* qorfoxMessageText(unsigned code);
