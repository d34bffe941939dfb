/*
 * Converts a Screen's cells into the PC's two-byte text memory form, resolving the terminal's
 * default colours on the way.
 */
#include "console/browser/text_memory.h"

namespace console {

std::uint8_t pcAttribute(const Colours& colours) {
  int text = colours.text == kTerminalDefault ? kLightGrey : colours.text;
  int background = colours.background == kTerminalDefault ? kBlack : colours.background;
  const int blink = colours.blink ? kAttributeBlinkBit : 0;
  // Only three background bits fit below the blink bit, so background 12 is cut to 4; with text
  // colour 14 and blink the byte becomes 0x80 | 0x40 | 0x0e = 0xce.
  const int background_bits = (background & kAttributeBackgroundMask) << kAttributeBackgroundShift;
  return static_cast<std::uint8_t>(blink | background_bits | (text & kAttributeTextMask));
}

void fillTextMemory(const Screen& screen, std::vector<std::uint8_t>& memory) {
  memory.resize(textMemoryBytes(screen.rows()));
  size_t i = 0;
  for (int row = 0; row < screen.rows(); ++row) {
    for (int column = 0; column < Screen::kColumns; ++column) {
      const Cell& cell = screen.cell(row, column);
      memory[i++] = cell.character;
      memory[i++] = pcAttribute(cell.colours);
    }
  }
}

}  // namespace console
