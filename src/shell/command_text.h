// Pieces of command text the commands share: trimming, lists at commas, and
// literals as typed.
#pragma once

#include <string>
#include <vector>

namespace qf::shell {

std::string trim(const std::string& text);
// Splits at commas outside quotes, brackets and parentheses.
std::vector<std::string> splitList(const std::string& text);
// A literal as typed: quotes around text are dropped.
std::string literalText(const std::string& text);

}  // namespace qf::shell
