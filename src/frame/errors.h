// Reporting failures to the host: the driver never formats or shows a message.
#pragma once

#include <cstdint>

#include "res/messages.h"

namespace qf {

// With the code and an optional argument for the message's placeholder (slot 24).
void reportError(std::uint16_t code, const char* text = nullptr);
// With the code alone, leaving any placeholder unfilled (slot 33).
void reportCode(std::uint16_t code);

}  // namespace qf
