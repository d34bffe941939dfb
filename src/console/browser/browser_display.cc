#include "console/browser/browser_display.h"

#include <array>

#include "console/browser/console_font.h"
#include "console/browser/page_calls.h"
#include "console/screen/cp437.h"

namespace console {

std::uint8_t pcAttribute(const Colours& colours) {
  int text = colours.text == kTerminalDefault ? kLightGrey : colours.text;
  int background = colours.background == kTerminalDefault ? kBlack : colours.background;
  return static_cast<std::uint8_t>((colours.blink ? 0x80 : 0) | (background & 7) << 4 |
                                   (text & 15));
}

BrowserDisplay::BrowserDisplay() {
  std::array<std::uint32_t, 256> unicode{};
  for (int byte = 0; byte < 256; ++byte) {
    unicode[byte] = cp437ToUnicode(static_cast<std::uint8_t>(byte));
  }
  std::vector<std::uint8_t> glyphs = cp437Glyphs(kConsoleFont);
  page::setCharacterSet(unicode.data(), glyphs.data(), kConsoleFont.height);
}

void BrowserDisplay::show(const Screen& screen) {
  text_memory_.resize(static_cast<size_t>(screen.rows()) * Screen::kColumns * 2);
  size_t i = 0;
  for (int row = 0; row < screen.rows(); ++row) {
    for (int column = 0; column < Screen::kColumns; ++column) {
      const Cell& cell = screen.cell(row, column);
      text_memory_[i++] = cell.character;
      text_memory_[i++] = pcAttribute(cell.colours);
    }
  }
  page::showScreen(text_memory_.data(), screen.rows(), screen.cursorRow(), screen.cursorColumn());
}

}  // namespace console
