#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

/// The Unicode character that code page 437 byte `character` shows on a PC
/// screen: the graphic set throughout, so 1 is a smiling face, 249 the dot
/// glyph U+2219 and 0 a blank.
char32_t cp437ToUnicode(std::uint8_t character);

/// Appends cp437ToUnicode(character) to `out` in UTF-8 (one to three bytes).
void appendCp437AsUtf8(std::uint8_t character, std::string& out);

/// Code page 437 text in UTF-8, character by character as above.
std::string cp437ToUtf8(std::string_view text);

/// A printable ASCII character (32..126) that stands in for `character` on a
/// terminal that can only show ASCII: the letter without its accent, '+', '-'
/// and '|' for box drawing, '.' for the dot glyph, and so on.
char cp437ToAscii(std::uint8_t character);

}  // namespace console
