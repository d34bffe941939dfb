#include "app/screens.h"

#include <gtest/gtest.h>

#include "app/payee.h"
#include "app/version.h"
#include "console/screen/colours.h"
#include "support/expected_screens/expected_screens.h"
#include "support/fakes.h"
#include "support/screen_mismatch.h"

namespace {

using console::Colours;
using console::kTerminalDefault;
using expected_screens::ExpectedRow;
using testing_support::Rig;
using testing_support::rowText;
using testing_support::screenMismatch;
using testing_support::trimmedRow;

const Colours kStart{};  // the terminal's own colours

Colours on_black(int text, bool blink = false) { return Colours{text, blink, 0}; }

// The title screen as the program opens it: screen cleared in the starting
// colours, then black background and cyan text.
void showTitle(Rig& rig) {
  rig.keyboard.type("k", 500);
  rig.console.clearScreen();
  rig.console.setBackgroundColour(0);
  rig.console.setTextColour(3);
  app::showTitleScreen(rig.console);
}

// Row `row` holds payee line `line` from column `column`, followed by a
// written blank when `trailing_blank`, and nothing after.
void expectPayeeLine(const console::Screen& screen, int row, int column, std::size_t line,
                     bool trailing_blank) {
  const std::string payee(app::kPayeeLines[line]);
  const std::string written = std::string(column, ' ') + payee + (trailing_blank ? " " : "");
  EXPECT_EQ(rowText(screen, row).substr(0, written.size()), written) << "row " << row;
  EXPECT_EQ(trimmedRow(screen, row), std::string(column, ' ') + payee) << "row " << row;
}

TEST(TitleScreenTest, RowsOnATallScreenDoNotScroll) {
  Rig rig(30);
  showTitle(rig);
  std::vector<ExpectedRow> rows = expected_screens::screen("title");
  ASSERT_EQ(rows.size(), 25u);
  // Trailing blanks are written like any other character; past them, and
  // on the rows below, the starting colours remain.
  rows.resize(30);
  EXPECT_EQ(screenMismatch(rig.screen, 0, rows), "");
  for (std::size_t line = 0; line < 3; ++line) {
    expectPayeeLine(rig.screen, 9 + static_cast<int>(line), 27, line, true);
  }
  EXPECT_EQ(rowText(rig.screen, 2).substr(0, 22), std::string(21, ' ') + "C");
  EXPECT_EQ(rig.screen.cursorRow(), 25);
  EXPECT_EQ(rig.screen.cursorColumn(), 0);
  EXPECT_EQ(rig.screen.scrollCount(), 0u);
  // The key that ended the wait is left for the practice loop.
  EXPECT_EQ(rig.keyboard.unread(), 1u);
  EXPECT_EQ(rig.clock.elapsedMs(), 500);
}

TEST(TitleScreenTest, TwentyFifthLineEndScrollsA25RowScreen) {
  Rig rig(25);
  showTitle(rig);
  std::vector<ExpectedRow> rows = expected_screens::screen("title");
  rows.erase(rows.begin());  // the name has scrolled off the top
  // The row that came in at the bottom is blank in the current colours.
  rows.push_back({{}, 0});
  EXPECT_EQ(screenMismatch(rig.screen, 0, rows), "");
  EXPECT_EQ(rig.screen.cursorRow(), 24);
  EXPECT_EQ(rig.screen.scrollCount(), 1u);
}

TEST(TitleScreenTest, Colours) {
  Rig rig(30);
  showTitle(rig);
  const auto& screen = rig.screen;
  EXPECT_EQ(screen.cell(0, 0).colours, on_black(3));  // leading blanks are written
  EXPECT_EQ(screen.cell(0, 33).colours, on_black(3));
  // Past the end of a row's text, the starting colours remain.
  EXPECT_EQ(screen.cell(0, 43).colours, kStart);
  EXPECT_EQ(screen.cell(4, 0).colours, kStart);
  EXPECT_EQ(screen.cell(29, 0).colours, kStart);
  // SHAREWARE, letter by letter.
  const int banner[] = {2, 3, 4, 5, 6, 7, 9, 10, 11};
  EXPECT_EQ(screen.cell(3, 0).colours, on_black(2));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(screen.cell(3, 33 + i).colours, on_black(banner[i])) << i;
  EXPECT_EQ(screen.cell(5, 18).colours, on_black(3));
  EXPECT_EQ(screen.cell(9, 27).colours, on_black(14));
  EXPECT_EQ(screen.cell(9, 27 + app::kPayeeLines[0].size()).colours, on_black(14));
  EXPECT_EQ(screen.cell(13, 6).colours, on_black(3));
  // The prompt: blinking yellow asterisks around steady yellow text.
  EXPECT_EQ(screen.cell(24, 0).colours, on_black(14, true));
  EXPECT_EQ(screen.cell(24, 8).colours, on_black(14, true));
  EXPECT_EQ(screen.cell(24, 9).colours, on_black(14));
  EXPECT_EQ(screen.cell(24, 33).colours, on_black(14));
  EXPECT_EQ(screen.cell(24, 34).colours, on_black(14, true));
  EXPECT_EQ(screen.cell(24, 35).colours, on_black(14, true));
}

TEST(ClosingScreenTest, RowsColoursAndCursor) {
  Rig rig(25);
  rig.console.setBackgroundColour(0);
  rig.keyboard.type("k", 700);
  try {
    app::showClosingScreen(rig.console);
  } catch (const console::ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 0);
  }
  std::vector<ExpectedRow> rows = expected_screens::screen("closing");
  ASSERT_EQ(rows.size(), 16u);
  rows.resize(25, ExpectedRow{{}, 0});  // cleared on black
  EXPECT_EQ(screenMismatch(rig.screen, 0, rows), "");
  for (std::size_t line = 0; line < 3; ++line) {
    expectPayeeLine(rig.screen, 11 + static_cast<int>(line), 28, line, false);
  }
  EXPECT_EQ(rig.screen.cell(0, 0).colours, on_black(7));  // cleared in light grey
  EXPECT_EQ(rig.screen.cell(7, 11).colours, on_black(7));
  EXPECT_EQ(rig.screen.cell(11, 28).colours, on_black(12));
  EXPECT_EQ(rig.screen.cell(14, 0).colours, on_black(4));
  EXPECT_EQ(rig.screen.cell(14, 34).colours, on_black(4));
  EXPECT_EQ(rig.screen.cell(14, 35).colours, on_black(15));
  EXPECT_EQ(rig.screen.cell(14, 36).colours, on_black(9));
  EXPECT_EQ(rig.screen.currentColours(), on_black(9));
  EXPECT_EQ(rig.screen.cursorRow(), 15);
  EXPECT_EQ(rig.screen.cursorColumn(), 0);
  EXPECT_EQ(rig.keyboard.unread(), 1u);
  EXPECT_EQ(rig.clock.elapsedMs(), 700);
}

}  // namespace
