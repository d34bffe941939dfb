/*
 * Reorders a font's glyphs into code page 437 order, so that a byte's glyph can be found by
 * multiplication alone.
 */
#include "console/browser/console_font.h"

#include <algorithm>
#include <cstddef>

#include "console/screen/cp437.h"

namespace console {

namespace {

const std::uint8_t* findGlyph(const ConsoleFont& font, char32_t c) {
  const FontCharacter* end = font.characters + font.character_count;
  // The binary search relies on the characters being sorted by Unicode value.
  const FontCharacter* found = std::lower_bound(
      font.characters, end, c,
      [](const FontCharacter& entry, char32_t value) { return entry.unicode < value; });
  // Also rejects an entry whose glyph number lies outside the font, which would point past the
  // glyph data.
  if (found == end || found->unicode != c || found->glyph >= font.glyph_count) return nullptr;
  return font.glyphs + static_cast<size_t>(found->glyph) * font.height;
}

}  // namespace

std::vector<std::uint8_t> cp437Glyphs(const ConsoleFont& font) {
  std::vector<std::uint8_t> glyphs(256 * static_cast<size_t>(font.height), 0);
  const std::uint8_t* question_mark = findGlyph(font, U'?');
  for (int byte = 0; byte < 256; ++byte) {
    const std::uint8_t* glyph = findGlyph(font, cp437ToUnicode(static_cast<std::uint8_t>(byte)));
    if (glyph == nullptr) glyph = question_mark;
    // With no question mark in the font either, the slot keeps its zeros and shows blank.
    if (glyph == nullptr) continue;
    // With 16 rows a glyph, byte 65 is stored from offset 1040.
    std::copy(glyph, glyph + font.height,
              glyphs.begin() + static_cast<std::ptrdiff_t>(byte) * font.height);
  }
  return glyphs;
}

}  // namespace console
