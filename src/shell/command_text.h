// Pieces of command text the commands share: trimming, lists at commas, and
// literals as typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qf::shell {

std::string trim(const std::string& text);
// The same without a copy, for text read once.
std::string_view trimmedView(std::string_view text);
// Splits at commas outside quotes, brackets, braces and parentheses.
std::vector<std::string> splitList(std::string_view text);
// A literal as typed: quotes (or brackets) around text are dropped.
std::string literalText(const std::string& text);
// Date literals as xBase users write them, {07/04/99} ({} the empty date),
// become CTOD('07/04/99') for the driver, which has no such literal; quoted
// text stays as it is.
std::string expandDateLiterals(const std::string& text);
// A number typed alone, [+|-]digits[.digits], read as the expression
// compiler reads such a literal; false for any other text (which the
// compiler is left to read).
bool numericLiteral(std::string_view text, double& value);

}  // namespace qf::shell
