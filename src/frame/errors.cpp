#include "frame/errors.h"

#include "frame/driver_state.h"

namespace qf {

void reportError(std::uint16_t code, const char* text) {
  if (host() != nullptr) host()->reportError(code, text);
}

void reportCode(std::uint16_t code) {
  if (host() != nullptr) host()->reportCode(code);
}

}  // namespace qf
