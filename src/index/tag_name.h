// What a tag name is: a letter, then letters, digits or underscores, at most
// 10 characters in all (the tag directory's key length). Names are kept
// upper case; a name that is not one is refused, never cut or changed.
#pragma once

#include <cstddef>
#include <string_view>

namespace qf::index {

inline constexpr std::size_t kMaxTagNameLength = 10;

bool isTagName(std::string_view name);

}  // namespace qf::index
