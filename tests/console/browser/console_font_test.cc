#include "console/browser/console_font.h"

#include <gtest/gtest.h>

#include <vector>

namespace console {
namespace {

// A font of two-row glyphs whose order is not code page 437's, as in most
// console fonts: each glyph's rows are {n, n}, so a picked glyph names itself.
constexpr std::uint8_t kGlyphs[] = {
    1, 1,  // 0: '?'
    2, 2,  // 1: the bullet operator U+2219 (code page 437's 249)
    3, 3,  // 2: the middle dot U+00B7 (250)
    4, 4,  // 3: 'A', and the Greek capital alpha that looks the same
    5, 5,  // 4: the smiling face U+263A (1)
};
constexpr FontCharacter kCharacters[] = {
    {U'?', 0}, {U'A', 3}, {0x00B7, 2}, {0x0391, 3}, {0x2219, 1}, {0x263A, 4}, {0x263B, 9},
};
constexpr ConsoleFont kFont = {2, 5, kGlyphs, 7, kCharacters};

int glyphOf(const std::vector<std::uint8_t>& glyphs, int byte) {
  EXPECT_EQ(glyphs[byte * 2], glyphs[byte * 2 + 1]) << "byte " << byte;
  return glyphs[byte * 2];
}

TEST(Cp437Glyphs, PicksEachBytesGlyphByTheCharacterItShows) {
  std::vector<std::uint8_t> glyphs = cp437Glyphs(kFont);
  ASSERT_EQ(glyphs.size(), 256u * 2);
  struct Case {
    int byte;
    int glyph_rows;
  } cases[] = {{'?', 1}, {249, 2}, {250, 3}, {'A', 4}, {1, 5}};
  for (const Case& c : cases) EXPECT_EQ(glyphOf(glyphs, c.byte), c.glyph_rows) << "byte " << c.byte;
}

TEST(Cp437Glyphs, ACharacterTheFontLacksShowsItsQuestionMark) {
  std::vector<std::uint8_t> glyphs = cp437Glyphs(kFont);
  // 'B', the heart (3), and the black smiling face (2), whose entry names a
  // glyph the font does not have.
  for (int byte : {int{'B'}, 3, 2}) EXPECT_EQ(glyphOf(glyphs, byte), 1) << "byte " << byte;
}

TEST(Cp437Glyphs, WithoutAQuestionMarkAMissingCharacterIsBlank) {
  static constexpr FontCharacter kOnlyA[] = {{U'A', 3}};
  const ConsoleFont kFontWithoutQuestionMark = {2, 5, kGlyphs, 1, kOnlyA};
  std::vector<std::uint8_t> glyphs = cp437Glyphs(kFontWithoutQuestionMark);
  EXPECT_EQ(glyphOf(glyphs, 'A'), 4);
  EXPECT_EQ(glyphOf(glyphs, 'B'), 0);
}

}  // namespace
}  // namespace console
