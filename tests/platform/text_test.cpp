// Case mapping of code page 1252 and the ANSI (1252) / OEM (437) conversion.
// The expectations hold for both backends: Windows' own tables on Win32, the
// backend's tables elsewhere.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <set>
#include <string>

#include "platform/platform.h"

namespace qf::platform {
namespace {

std::string hex(unsigned value) {
  const char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[(value >> 4) & 15] + digits[value & 15];
}

TEST(CaseMapping, AsciiFollowsTheCLocale) {
  for (unsigned c = 0; c < 0x80; ++c) {
    SCOPED_TRACE(hex(c));
    const int asInt = static_cast<int>(c);
    EXPECT_EQ(upperChar(static_cast<unsigned char>(c)), std::toupper(asInt));
    EXPECT_EQ(lowerChar(static_cast<unsigned char>(c)), std::tolower(asInt));
    EXPECT_EQ(isAlphaChar(static_cast<unsigned char>(c)), std::isalpha(asInt) != 0);
  }
}

TEST(CaseMapping, WesternLettersOfCodePage1252) {
  struct Pair {
    unsigned char lower;
    unsigned char upper;
  };
  const Pair pairs[] = {
      {0xE9, 0xC9},  // é É
      {0xE0, 0xC0},  // à À
      {0xFE, 0xDE},  // þ Þ
      {0xF8, 0xD8},  // ø Ø
      {0x9A, 0x8A},  // š Š
      {0x9C, 0x8C},  // œ Œ
      {0x9E, 0x8E},  // ž Ž
      {0xFF, 0x9F},  // ÿ Ÿ
  };
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(hex(pair.lower));
    EXPECT_EQ(upperChar(pair.lower), pair.upper);
    EXPECT_EQ(lowerChar(pair.upper), pair.lower);
    EXPECT_EQ(upperChar(pair.upper), pair.upper);
    EXPECT_EQ(lowerChar(pair.lower), pair.lower);
    EXPECT_TRUE(isAlphaChar(pair.lower));
    EXPECT_TRUE(isAlphaChar(pair.upper));
  }
  // Letters whose other case 1252 lacks stay as they are; signs are no letters.
  for (unsigned char same :
       {0xDF /* ß */, 0xB5 /* µ */, 0xAA /* ª */, 0xBA /* º */, 0x83 /* ƒ */}) {
    SCOPED_TRACE(hex(same));
    EXPECT_EQ(upperChar(same), same);
    EXPECT_TRUE(isAlphaChar(same));
  }
  for (unsigned char sign :
       {0xD7 /* × */, 0xF7 /* ÷ */, 0xA0, 0xB2, 0xBC, 0x80 /* € */, 0x99 /* ™ */}) {
    SCOPED_TRACE(hex(sign));
    EXPECT_EQ(upperChar(sign), sign);
    EXPECT_EQ(lowerChar(sign), sign);
    EXPECT_FALSE(isAlphaChar(sign));
  }
}

TEST(CaseMapping, WholeRangeIsConsistent) {
  std::string all(256, '\0');
  for (unsigned c = 0; c < 256; ++c) all[c] = static_cast<char>(c);
  std::string upper = all;
  std::string lower = all;
  upperText(upper.data(), upper.size());  // the embedded zero must not stop it
  lowerText(lower.data(), lower.size());
  for (unsigned c = 0; c < 256; ++c) {
    SCOPED_TRACE(hex(c));
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_EQ(static_cast<unsigned char>(upper[c]), upperChar(byte));
    EXPECT_EQ(static_cast<unsigned char>(lower[c]), lowerChar(byte));
    // Case mapping is a round trip for every byte that has a case.
    if (upperChar(byte) != byte) {
      EXPECT_EQ(lowerChar(upperChar(byte)), byte);
    }
    if (lowerChar(byte) != byte) {
      EXPECT_EQ(upperChar(lowerChar(byte)), byte);
    }
    if (upperChar(byte) != byte || lowerChar(byte) != byte) {
      EXPECT_TRUE(isAlphaChar(byte));
    }
  }
  upperText(nullptr, 5);  // tolerated
  lowerText(nullptr, 5);
}

// Every code page 1252 character that code page 437 also has, with its 437 byte.
constexpr std::array<std::array<unsigned char, 2>, 54> kSharedCharacters = {{
    {0x83, 0x9F}, {0xA0, 0xFF}, {0xA1, 0xAD}, {0xA2, 0x9B}, {0xA3, 0x9C}, {0xA5, 0x9D},
    {0xAA, 0xA6}, {0xAB, 0xAE}, {0xAC, 0xAA}, {0xB0, 0xF8}, {0xB1, 0xF1}, {0xB2, 0xFD},
    {0xB5, 0xE6}, {0xB7, 0xFA}, {0xBA, 0xA7}, {0xBB, 0xAF}, {0xBC, 0xAC}, {0xBD, 0xAB},
    {0xBF, 0xA8}, {0xC4, 0x8E}, {0xC5, 0x8F}, {0xC6, 0x92}, {0xC7, 0x80}, {0xC9, 0x90},
    {0xD1, 0xA5}, {0xD6, 0x99}, {0xDC, 0x9A}, {0xDF, 0xE1}, {0xE0, 0x85}, {0xE1, 0xA0},
    {0xE2, 0x83}, {0xE4, 0x84}, {0xE5, 0x86}, {0xE6, 0x91}, {0xE7, 0x87}, {0xE8, 0x8A},
    {0xE9, 0x82}, {0xEA, 0x88}, {0xEB, 0x89}, {0xEC, 0x8D}, {0xED, 0xA1}, {0xEE, 0x8C},
    {0xEF, 0x8B}, {0xF1, 0xA4}, {0xF2, 0x95}, {0xF3, 0xA2}, {0xF4, 0x93}, {0xF6, 0x94},
    {0xF7, 0xF6}, {0xF9, 0x97}, {0xFA, 0xA3}, {0xFB, 0x96}, {0xFC, 0x81}, {0xFF, 0x98},
}};

unsigned char toOem(unsigned char ansi) {
  char c = static_cast<char>(ansi);
  ansiToOem(&c, &c, 1);
  return static_cast<unsigned char>(c);
}

unsigned char toAnsi(unsigned char oem) {
  char c = static_cast<char>(oem);
  oemToAnsi(&c, &c, 1);
  return static_cast<unsigned char>(c);
}

TEST(OemConversion, SharedCharactersMapToTheirTwinsBothWays) {
  for (const auto& [ansi, oem] : kSharedCharacters) {
    SCOPED_TRACE(hex(ansi));
    EXPECT_EQ(toOem(ansi), oem);
    EXPECT_EQ(toAnsi(oem), ansi);
  }
}

TEST(OemConversion, AsciiIsUnchangedAndBuffersConvertWhole) {
  std::string ascii(128, '\0');
  for (unsigned c = 0; c < 128; ++c) ascii[c] = static_cast<char>(c);
  std::string oem(128, 'x');
  std::string back(128, 'x');
  ansiToOem(ascii.data(), oem.data(), ascii.size());
  oemToAnsi(oem.data(), back.data(), oem.size());
  EXPECT_EQ(oem, ascii);
  EXPECT_EQ(back, ascii);

  // In place, over a buffer with a zero in the middle: "Ä\0é".
  std::string text("\xC4\0\xE9", 3);
  ansiToOem(text.data(), text.data(), text.size());
  EXPECT_EQ(text, std::string("\x8E\0\x82", 3));
  oemToAnsi(text.data(), text.data(), text.size());
  EXPECT_EQ(text, std::string("\xC4\0\xE9", 3));
  ansiToOem(nullptr, text.data(), 3);  // tolerated
  oemToAnsi(text.data(), nullptr, 3);
}

TEST(OemConversion, OtherAnsiCharactersFallBackWithoutBecomingOtherLetters) {
  std::set<unsigned char> shared;
  for (const auto& pair : kSharedCharacters) shared.insert(pair[0]);
  for (unsigned c = 0x80; c < 256; ++c) {
    const auto ansi = static_cast<unsigned char>(c);
    if (shared.count(ansi) != 0) continue;
    SCOPED_TRACE(hex(c));
    // A character 437 lacks may become ASCII or a sign, never another letter.
    const unsigned char oem = toOem(ansi);
    if (oem >= 0x80) {
      EXPECT_FALSE(isAlphaChar(toAnsi(oem))) << "became OEM " << hex(oem);
    }
  }
  // Accented letters 437 lacks keep their base letter.
  const struct {
    unsigned char ansi;
    char oem;
  } bases[] = {{0xC0, 'A'}, {0xC8, 'E'}, {0xD5, 'O'}, {0x8A, 'S'}, {0x9F, 'Y'}, {0xFD, 'y'}};
  for (const auto& base : bases) {
    SCOPED_TRACE(hex(base.ansi));
    EXPECT_EQ(toOem(base.ansi), static_cast<unsigned char>(base.oem));
  }
}

}  // namespace
}  // namespace qf::platform
