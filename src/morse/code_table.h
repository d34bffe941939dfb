#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace morse {

/// Whether a character's display form is written before or after its Morse code
/// is sounded.
enum class KeyOrder { ShowFirst, SoundFirst };

/// What a layout key writes after its pause.
enum class Layout { kNone, kFiveBlanks, kLineEnd, kTenBlanks };

/// How many blanks a layout key writes: five for Space, ten for Tab.
constexpr int layoutBlanks(Layout layout) {
  switch (layout) {
    case Layout::kFiveBlanks:
      return 5;
    case Layout::kTenBlanks:
      return 10;
    case Layout::kNone:
    case Layout::kLineEnd:
      break;
  }
  return 0;
}

/// One row of the code table: a key code and what keying it does. A character
/// row has a Morse code ('.' for a dot, '-' for a dash) and a KeyOrder; a
/// layout row has an empty Morse code and a Layout.
struct CodeRow {
  std::uint8_t key_code;
  std::string_view morse;
  KeyOrder order;
  Layout layout;

  bool isLayout() const { return layout != Layout::kNone; }
};

/// Every key code the program acts on; no key code appears twice, and case
/// is not folded.
extern const std::array<CodeRow, 76> CodeTable;

/// The row for `key_code`, or nullptr when the key does nothing.
const CodeRow* findRow(std::uint8_t key_code);

/// Code page 437's small centred dot, which shows a dot on screen.
inline constexpr std::uint8_t kDotGlyph = 249;

/// A character row as it appears on screen (code page 437): the character,
/// a blank, the Morse code with dot glyphs and hyphens, a blank.
std::string displayForm(const CodeRow& row);

}  // namespace morse
