/*
 * Reads expected results from text files: expectedLines picks the lines of one kind and splits
 * them at tabs, and unescape and numbersIn decode single fields. The split comes before the
 * unescaping, so an escaped tab inside a value does not cut its field in two.
 */
#include "support/expected_file.h"

#include <fstream>
#include <sstream>

namespace qf::test {

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end of the text has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    // A letter without a meaning of its own stands for itself, which also turns a doubled
    // backslash into one.
    char c = text[++i];
    if (c == 'n') out += '\n';
    else if (c == 'r') out += '\r';
    else if (c == 't') out += '\t';
    else if (c == 'x' && i + 2 < text.size() + 1) {
      // Takes the two hex digits after the x and steps over them: `\x41` becomes `A`.
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else out += c;
  }
  return out;
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream stream(line);
  std::string part;
  while (std::getline(stream, part, '\t')) parts.push_back(part);
  // getline gives no part after a final tab, so the empty last field is added by hand.
  if (!line.empty() && line.back() == '\t') parts.push_back("");
  return parts;
}

std::vector<std::int32_t> numbersIn(const std::string& text) {
  std::vector<std::int32_t> out;
  std::stringstream in(text);
  // Reading stops at the first word that is no number: `3 5 x 7` gives 3 and 5.
  std::int32_t n = 0;
  while (in >> n) out.push_back(n);
  return out;
}

std::vector<std::vector<std::string>> expectedLines(const std::filesystem::path& file, const std::string& kind) {
  std::vector<std::vector<std::string>> lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // Lines ending in CRLF would otherwise leave the \r on their last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields = splitTabs(line);
    if (!fields.empty() && fields[0] == kind) lines.push_back(std::move(fields));
  }
  return lines;
}

}  // namespace qf::test
