#include "index/tag_name.h"

namespace qf::index {

namespace {

// ASCII only: a name is a directory key that every reader compares byte for
// byte, whatever its code page.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool isTagName(std::string_view name) {
  if (name.empty() || name.size() > kMaxTagNameLength || !isLetter(name.front())) return false;
  for (char c : name) {
    if (!isLetter(c) && !isDigit(c) && c != '_') return false;
  }
  return true;
}

}  // namespace qf::index
