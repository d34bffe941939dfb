#pragma once

#include <cstdint>
#include <vector>

namespace console {

/// One Unicode character that a glyph of a ConsoleFont shows.
struct FontCharacter {
  char32_t unicode;
  std::uint16_t glyph;
};

/// A console bitmap font: `glyph_count` glyphs of `height` rows, one byte a
/// row (bit 7 leftmost, 8 pixels wide), and the Unicode characters they show,
/// sorted by character.
struct ConsoleFont {
  int height;
  int glyph_count;
  const std::uint8_t* glyphs;
  int character_count;
  const FontCharacter* characters;
};

/// The font the page draws with: a Debian console font, converted when the
/// page is built (font/psf_to_cc.py).
extern const ConsoleFont kConsoleFont;

/// The 256 glyphs of code page 437, `font.height` bytes each, picked from the
/// font by the Unicode character each byte shows on a PC; a character the
/// font lacks shows as its question mark.
std::vector<std::uint8_t> cp437Glyphs(const ConsoleFont& font);

}  // namespace console
