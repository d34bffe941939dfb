/*
 * Pins down how the text screen moves its cursor, wraps, scrolls and colours its cells. Each test
 * builds its own Screen, drives it by writes, line ends and colour changes, then reads back the
 * cursor, single cells or trimmed rows, so nothing carries over between tests.
 */
#include "console/screen/screen.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace {

using console::Colours;
using console::Screen;
using testing_support::trimmedRow;

TEST(ScreenTest, CharacterInLastColumnWrapsAtOnce) {
  Screen screen(25);
  screen.write(std::string(79, 'x'));
  EXPECT_EQ(screen.cursorRow(), 0);
  EXPECT_EQ(screen.cursorColumn(), 79);
  screen.put('y');
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 0);
  EXPECT_EQ(screen.cell(0, 79).character, 'y');
}

TEST(ScreenTest, LineEndAfterFullRowLeavesEmptyRow) {
  Screen screen(25);
  screen.write(std::string(80, 'x'));
  // The 80th character has already wrapped the cursor to row 1, so this line end moves it on to
  // row 2.
  screen.lineEnd();
  screen.write("next");
  EXPECT_EQ(trimmedRow(screen, 1), "");
  EXPECT_EQ(trimmedRow(screen, 2), "next");
}

TEST(ScreenTest, ScrollAddsBlankRowInCurrentColours) {
  Screen screen(25);
  screen.write("top");
  // 24 line ends bring the cursor from row 0 to row 24, the last, without scrolling; the next one
  // must scroll.
  for (int i = 0; i < 24; ++i) screen.lineEnd();
  screen.write("bottom");
  screen.setBackgroundColour(1);
  screen.setTextColour(14);
  EXPECT_EQ(screen.scrollCount(), 0u);
  screen.lineEnd();
  EXPECT_EQ(screen.scrollCount(), 1u);
  EXPECT_EQ(trimmedRow(screen, 0), "");
  EXPECT_EQ(trimmedRow(screen, 23), "bottom");
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cell(24, 40).colours, (Colours{14, false, 1}));
  // The row that moved up keeps the colours it was written in; the later colour changes reach only
  // the new row.
  EXPECT_EQ(screen.cell(23, 40).colours, Colours{});
}

TEST(ScreenTest, WrapInBottomRightCornerScrolls) {
  Screen screen(25);
  for (int i = 0; i < 24; ++i) screen.lineEnd();
  screen.write(std::string(80, 'z'));
  EXPECT_EQ(screen.scrollCount(), 1u);
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(trimmedRow(screen, 23), std::string(80, 'z'));
}

TEST(ScreenTest, ColourNumbers) {
  struct Case {
    int text;
    int background;
    // 142 is 8 * 16 + 14, giving colour 14 with the flag set; background 9 keeps its low three
    // bits and becomes 1.
    Colours expected;
  } cases[] = {
      {3, 0, {3, false, 0}}, {15, 7, {15, false, 7}},   {142, 0, {14, true, 0}},
      {16, 9, {0, true, 1}}, {255, 255, {15, true, 7}},
  };
  for (const Case& c : cases) {
    Screen screen(25);
    screen.setTextColour(c.text);
    screen.setBackgroundColour(c.background);
    EXPECT_EQ(screen.currentColours(), c.expected) << "text " << c.text << " bg " << c.background;
  }
}

TEST(ScreenTest, ClearUsesCurrentColoursAndHomesCursor) {
  Screen screen(30);
  screen.write("abc");
  screen.setBackgroundColour(0);
  screen.setTextColour(14);
  screen.clear();
  EXPECT_EQ(screen.cursorColumn(), 0);
  EXPECT_EQ(screen.cell(29, 79), (console::Cell{' ', {14, false, 0}}));
  EXPECT_EQ(trimmedRow(screen, 0), "");
}

}  // namespace
