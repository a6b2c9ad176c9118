// Character set tables for systems that have no Windows code pages: the ANSI
// set is code page 1252, the OEM set code page 437. Used by the POSIX backend.
#pragma once

#include <array>

namespace qf::platform::codepage {

extern const std::array<unsigned char, 256> kUpperAnsi;
extern const std::array<unsigned char, 256> kLowerAnsi;
extern const std::array<unsigned char, 256> kAlphaAnsi;  // 1 for letters
extern const std::array<unsigned char, 256> kAnsiToOem;
extern const std::array<unsigned char, 256> kOemToAnsi;

}  // namespace qf::platform::codepage
