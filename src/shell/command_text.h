// Pieces of command text the commands share: trimming, lists at commas, and
// literals as typed.
#pragma once

#include <string>
#include <vector>

namespace qf::shell {

std::string trim(const std::string& text);
// Splits at commas outside quotes, brackets, braces and parentheses.
std::vector<std::string> splitList(const std::string& text);
// A literal as typed: quotes (or brackets) around text are dropped.
std::string literalText(const std::string& text);
// Date literals as xBase users write them, {07/04/99} ({} the empty date),
// become CTOD('07/04/99') for the driver, which has no such literal; quoted
// text stays as it is.
std::string expandDateLiterals(const std::string& text);

}  // namespace qf::shell
