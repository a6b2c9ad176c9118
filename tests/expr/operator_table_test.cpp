// The operator table: the rows programs refer to by number.
#include <gtest/gtest.h>

#include <string>

#include "expr/operator_table.h"

namespace qf::expr {
namespace {

std::string nameOf(int row) { return std::string(kOperatorTable[row].name, kOperatorTable[row].nameLength); }

TEST(OperatorTable, HasItsRowsAndTerminator) {
  EXPECT_EQ(kOperatorTable[kOperatorRows].family, 0xFFFF);
  for (int row = 0; row <= 7; ++row) {
    EXPECT_EQ(kOperatorTable[row].family, row);
    EXPECT_EQ(kOperatorTable[row].nameLength, 0);
    EXPECT_EQ(kOperatorTable[row].handler, nullptr);
  }
  for (int row = 8; row < kOperatorRows; ++row) {
    EXPECT_NE(kOperatorTable[row].handler, nullptr) << row;
    EXPECT_EQ(kOperatorTable[row].nameLength, nameOf(row).size()) << row;
    EXPECT_LE(kOperatorTable[row].argumentCount, 3) << row;
  }
}

TEST(OperatorTable, PinsTheRowsThatMatter) {
  struct Row {
    int row;
    std::uint16_t family;
    const char* name;
    std::uint16_t precedence;
    char result;
    const char* arguments;
    std::uint16_t operatorClass;
  };
  const Row rows[] = {
      {8, 8, ".TRUE.", 0, 'L', "", 4},      {9, 8, ".T.", 0, 'L', "", 4},
      {14, 12, "NOT", 5, 'L', "L", 3},      {16, 17, "**", 9, 'N', "NN", 1},
      {20, 19, "#", 6, 'L', "LL", 2},       {28, 19, "!=", 6, 'L', "LL", 2},
      {36, 25, "+", 7, 'd', "Nd", 1},       {39, 25, "+", 7, 'C', "CC", 1},
      {41, 30, "-", 7, 'N', "dd", 1},       {42, 30, "-", 7, 'd', "dN", 1},
      {47, 70, "$", 6, 'L', "CC", 2},       {52, 82, "=", 6, 'L', "CC", 2},
      {62, 150, "OR", 3, 'L', "LL", 3},     {65, 160, ".AND.", 4, 'L', "LL", 3},
      {71, 190, "DATE", 0, 'd', "", 5},     {82, 220, "IIF", 0, 'd', "Ldd", 0},
      {88, 250, "STR", 0, 'C', "NNN", 0},   {89, 260, "SUBSTR", 0, 'C', "CNN", 0},
      {90, 270, "TIME", 0, 'C', "", 5},     {109, 410, "LTRIM", 0, 'C', "C", 0},
      {110, 402, "TRANSFORM", 0, 'C', "CC", 0}, {113, 403, "RECCOUNT", 0, 'N', "", 5},
      {115, 405, "ALIAS", 0, 'C', "", 5},   {120, 410, "EOF", 0, 'L', "", 0},
      {130, 451, "QX_VFGET", 0, 'C', "CNC", 0}, {133, 460, "QKEYVAL", 0, 'C', "C", 0},
      {136, 460, "QKEYVAL", 0, 'd', "C", 0},
  };
  for (const Row& expected : rows) {
    const OperatorRow& row = kOperatorTable[expected.row];
    SCOPED_TRACE(expected.row);
    EXPECT_EQ(row.family, expected.family);
    EXPECT_EQ(nameOf(expected.row), expected.name);
    EXPECT_EQ(row.precedence, expected.precedence);
    EXPECT_EQ(row.resultType, expected.result);
    std::string arguments;
    for (int i = 0; i < row.argumentCount; ++i) arguments += static_cast<char>(row.argumentTypes[i]);
    EXPECT_EQ(arguments, expected.arguments);
    for (int i = row.argumentCount; i < 3; ++i) EXPECT_EQ(row.argumentTypes[i], 0);
    EXPECT_EQ(row.operatorClass, expected.operatorClass);
  }
}

TEST(OperatorTable, SharedFamiliesAndHandlers) {
  // One family, one handler: TRIM and RTRIM.
  EXPECT_EQ(kOperatorTable[95].family, kOperatorTable[96].family);
  EXPECT_EQ(kOperatorTable[95].handler, kOperatorTable[96].handler);
  // Shared handlers under different families.
  EXPECT_NE(kOperatorTable[113].family, kOperatorTable[114].family);
  EXPECT_EQ(kOperatorTable[113].handler, kOperatorTable[114].handler);
  EXPECT_NE(kOperatorTable[117].family, kOperatorTable[118].family);
  EXPECT_EQ(kOperatorTable[117].handler, kOperatorTable[118].handler);
  EXPECT_EQ(kOperatorTable[79].handler, kOperatorTable[83].handler);  // IIF and IF
  // AT and RAT: one family, two handlers.
  EXPECT_EQ(kOperatorTable[107].family, kOperatorTable[108].family);
  EXPECT_NE(kOperatorTable[107].handler, kOperatorTable[108].handler);
  // LTRIM and EOF carry one code but never stand next to each other.
  EXPECT_EQ(kOperatorTable[109].family, kOperatorTable[120].family);
  EXPECT_NE(kOperatorTable[110].family, 410);
  EXPECT_NE(kOperatorTable[119].family, 410);
  // QKEYVAL's C row comes first, so the variant search never goes past it.
  for (int row = 134; row <= 136; ++row) {
    EXPECT_EQ(kOperatorTable[row].family, kOperatorTable[133].family);
    EXPECT_EQ(kOperatorTable[row].argumentTypes[0], kOperatorTable[133].argumentTypes[0]);
  }
  EXPECT_EQ(kOperatorTable[133].resultType, 'C');
  // Variants of one name are neighbours; a family code returns after a gap
  // only for names that are not variants of each other (OR and .OR., AND and
  // .AND., LTRIM and EOF).
  for (int row = 1; row < kOperatorRows; ++row) {
    for (int earlier = 0; earlier + 1 < row; ++earlier) {
      if (kOperatorTable[earlier].family == kOperatorTable[row].family &&
          kOperatorTable[row - 1].family != kOperatorTable[row].family) {
        std::uint16_t family = kOperatorTable[row].family;
        EXPECT_TRUE(family == 150 || family == 160 || family == 410) << row;
      }
    }
  }
}

}  // namespace
}  // namespace qf::expr
