// The expected-results files beside the reference tables: lines of
// tab-separated fields whose character values are escaped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qf::test {

// Undoes the file's escapes (\\, \t, \n, \r, \xHH).
std::string unescape(const std::string& text);

// The fields of one line; a trailing tab ends an empty last field.
std::vector<std::string> splitTabs(const std::string& line);

// The whitespace-separated numbers of a field (record lists).
std::vector<std::int32_t> numbersIn(const std::string& text);

// Every line of the file whose first field is `kind`, split.
std::vector<std::vector<std::string>> expectedLines(const std::filesystem::path& file, const std::string& kind);

}  // namespace qf::test
