/*
 * Stateless helpers that cut and rewrite command text. The two scanners, splitList and
 * expandDateLiterals, walk it once and remember which closing character they wait for, so
 * separators and braces inside quoted text are copied as they stand.
 */
#include "shell/command_text.h"

namespace qf::shell {

std::string trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::string current;
  // Holds the closing character being waited for, or zero outside a literal; this lets quotes,
  // brackets and braces share one branch.
  char quote = '\0';
  int depth = 0;
  for (char c : text) {
    if (quote != '\0') {
      if (c == quote) quote = '\0';
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[' && depth == 0 && current.find_first_not_of(" ") == std::string::npos) {
      // A bracket opens a literal only as the first nonblank of an item; after other text, as in
      // a[1], it is an ordinary character.
      quote = ']';
    } else if (c == '{') {
      quote = '}';
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      items.push_back(trim(current));
      current.clear();
      continue;
    }
    current += c;
  }
  // A trailing comma yields a final empty item, so "a," gives "a" and ""; blank text gives an
  // empty list.
  if (!trim(current).empty() || !items.empty()) items.push_back(trim(current));
  return items;
}

std::string expandDateLiterals(const std::string& text) {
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
        char delimiter = date.find('\'') == std::string::npos ? '\'' : '"';
        out += "CTOD(" + std::string(1, delimiter) + date + delimiter + ")";
        // Continues after the closing brace, since the loop's increment steps over it. A brace
        // that is never closed is copied unchanged.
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
  // The length test keeps a single quote character from matching as both its own start and end.
  if (t.size() >= 2 && ((t.front() == '\'' && t.back() == '\'') || (t.front() == '"' && t.back() == '"') ||
                        (t.front() == '[' && t.back() == ']'))) {
    return t.substr(1, t.size() - 2);
  }
  return t;
}

}  // namespace qf::shell
