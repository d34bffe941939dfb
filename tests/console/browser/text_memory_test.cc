/*
 * Checks the PC text memory made from a screen, first the attribute byte alone, then whole cells
 * laid out in a buffer.
 */
#include "console/browser/text_memory.h"

#include <gtest/gtest.h>

namespace console {
namespace {

// Blink is the top bit, the background the next three and the text colour the low four: blinking
// light grey on light grey is 0x80 + 0x70 + 0x07 = 0xF7.
TEST(PcAttribute, PacksBlinkBackgroundAndTextColourAsThePcDoes) {
  struct Case {
    Colours colours;
    std::uint8_t attribute;
  } cases[] = {
      {{kYellow, false, kBlack}, 0x0E},
      {{kYellow, true, kBlack}, 0x8E},
      {{kWhite, false, kBlue}, 0x1F},
      {{kLightGrey, true, kLightGrey}, 0xF7},
      // Before the program sets a colour: the PC's light grey on black.
      {{kTerminalDefault, false, kTerminalDefault}, 0x07},
      {{kRed, false, kTerminalDefault}, 0x04},
      {{kTerminalDefault, false, kCyan}, 0x37},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pcAttribute(c.colours), c.attribute)
        << "text " << c.colours.text << " blink " << c.colours.blink << " background "
        << c.colours.background;
  }
}

TEST(TextMemory, HoldsEachCellsCharacterThenAttributeRowAfterRow) {
  Screen screen(25);
  screen.setBackgroundColour(kBlue);
  screen.setTextColour(142);  // yellow, blinking
  screen.write("A");
  screen.lineEnd();
  screen.setTextColour(kWhite);
  screen.write("\xF9");

  std::vector<std::uint8_t> memory;
  fillTextMemory(screen, memory);
  ASSERT_EQ(memory.size(), 25u * 80 * 2);
  EXPECT_EQ(memory[0], 'A');
  // Blink 0x80, blue background 0x10 and yellow 0x0E add up to 0x9E.
  EXPECT_EQ(memory[1], 0x9E);
  EXPECT_EQ(memory[2], ' ');  // never written: the terminal's colours
  EXPECT_EQ(memory[3], 0x07);
  // A row takes 80 cells of two bytes, so the second row starts at byte 160.
  EXPECT_EQ(memory[80 * 2], 0xF9);
  EXPECT_EQ(memory[80 * 2 + 1], 0x1F);
}

}  // namespace
}  // namespace console
