/*
 * Cuts, unquotes and rewrites command text, keeping no state between calls. The list and date
 * scanners pass over the text once and remember a single awaited closing character, so quotes do
 * not nest, there is no escape, and an unclosed quote runs to the end of the text.
 */
#include "shell/command_text.h"

#include <charconv>

namespace qf::shell {

std::string trim(const std::string& text) { return std::string(trimmedView(text)); }

// The result points into the caller's characters and must not outlive them; trim returns a copy.
std::string_view trimmedView(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::vector<std::string> splitList(std::string_view all) {
  std::vector<std::string> items;
  std::size_t start = 0;  // of the item being read
  char quote = '\0';
  int depth = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    char c = all[i];
    if (quote != '\0') {
      if (c == quote) quote = '\0';
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[' && depth == 0 && all.substr(start, i - start).find_first_not_of(' ') == std::string_view::npos) {
      // A bracket quotes only where an item begins, outside parentheses: "[a,b], c" gives "[a,b]"
      // and "c".
      quote = ']';
    } else if (c == '{') {
      quote = '}';
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      items.emplace_back(trimmedView(all.substr(start, i - start)));
      start = i + 1;
    }
  }
  std::string_view last = trimmedView(all.substr(start));
  // Blank text gives no items, but a comma always leaves one after it: "a," gives "a" and "",
  // which lets CREATE report the extra comma.
  if (!last.empty() || !items.empty()) items.emplace_back(last);
  return items;
}

std::string expandDateLiterals(const std::string& text) {
  if (text.find('{') == std::string::npos) return text;
  std::string out;
  char quote = '\0';
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote != '\0') {
      if (c == quote) quote = '\0';
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '{') {
      std::size_t close = text.find('}', i + 1);
      if (close != std::string::npos) {
        std::string date = text.substr(i + 1, close - i - 1);
        // A date holding an apostrophe goes into double quotes, since the apostrophe would end the
        // literal early. Without a closing brace the text is copied unchanged.
        char delimiter = date.find('\'') == std::string::npos ? '\'' : '"';
        out += "CTOD(" + std::string(1, delimiter) + date + delimiter + ")";
        i = close;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string literalText(const std::string& text) {
  std::string t = trim(text);
  // The size test keeps a lone quote from counting as both ends. Blanks inside the quotes survive:
  // "' a '" gives " a ".
  if (t.size() >= 2 && ((t.front() == '\'' && t.back() == '\'') || (t.front() == '"' && t.back() == '"') ||
                        (t.front() == '[' && t.back() == ']'))) {
    return t.substr(1, t.size() - 2);
  }
  return t;
}

bool numericLiteral(std::string_view text, double& value) {
  // The compiler reads at most 49 characters of a literal; longer ones take its path.
  if (text.empty() || text.size() >= 49) return false;
  std::size_t at = 0;
  if (text[0] == '+' || text[0] == '-') ++at;
  std::size_t digitsFrom = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  // Digits are required on both sides of a point, so ".5" and "5." are both left to the compiler.
  if (at == digitsFrom) return false;
  if (at < text.size() && text[at] == '.') {
    std::size_t decimalsFrom = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == decimalsFrom) return false;
  }
  if (at != text.size()) return false;
  // As the driver reads it: correctly rounded, '+' dropped.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  auto read = std::from_chars(first, text.data() + text.size(), value, std::chars_format::fixed);
  return read.ec == std::errc{} && read.ptr == text.data() + text.size();
}

}  // namespace qf::shell
