#include "console/browser/text_memory.h"

namespace console {

std::uint8_t pcAttribute(const Colours& colours) {
  int text = colours.text == kTerminalDefault ? kLightGrey : colours.text;
  int background = colours.background == kTerminalDefault ? kBlack : colours.background;
  return static_cast<std::uint8_t>((colours.blink ? 0x80 : 0) | (background & 7) << 4 |
                                   (text & 15));
}

void fillTextMemory(const Screen& screen, std::vector<std::uint8_t>& memory) {
  memory.resize(static_cast<size_t>(screen.rows()) * Screen::kColumns * 2);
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
