#include "app/screens.h"

#include <gtest/gtest.h>

#include "app/payee.h"
#include "app/version.h"
#include "console/screen/colours.h"
#include "support/fakes.h"

namespace {

using console::Colours;
using console::kTerminalDefault;
using testing_support::Rig;
using testing_support::rowText;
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

// The version line, from the one version.
const std::string kVersionRow =
    "                                 Version " + std::string(app::kVersion);

// The title's 25 rows, as they stand on a screen tall enough not to scroll.
std::vector<std::string> titleRows() {
  std::vector<std::string> rows = {
      "                                 KEYWARBLER",
      kVersionRow,
      "",  // the maker's notice: checked separately
      "                                 SHAREWARE",
      "",
      "                  If you like this program and would like to see",
      "                  it developed further, please send $10.00 [ten",
      "                  dollars U.S.] to:",
      "",
  };
  for (std::string_view payee : app::kPayeeLines) {
    rows.push_back(std::string(27, ' ') + std::string(payee) + " ");
  }
  for (const char* text : {
           "",
           "      \"Key Warbler\" is a teaching aid that uses sound associated ",
           "       with a keystroke to teach morse code.  When a keyboard ",
           "       letter or number is pressed, the coresponding morse code ",
           "       is generated on your pc speaker as a series of long and ",
           "       short beeps. Punctuation marks such as comma, period, question",
           "       colon, semicolon, slash, underline and parenthesis are also",
           "       recognized.",
           "",
           "                       To quit just press escape.",
           "",
           "",
           "       **Press any key to continue**",
       }) {
    rows.push_back(text);
  }
  return rows;
}

TEST(TitleScreenTest, RowsOnATallScreenDoNotScroll) {
  Rig rig(30);
  showTitle(rig);
  std::vector<std::string> rows = titleRows();
  ASSERT_EQ(rows.size(), 25u);
  for (int row = 0; row < 25; ++row) {
    if (row == 2) continue;
    // Trailing blanks are written like any other character.
    EXPECT_EQ(rowText(rig.screen, row).substr(0, rows[row].size()), rows[row]) << "row " << row;
    EXPECT_EQ(trimmedRow(rig.screen, row).size(),
              rows[row].find_last_not_of(' ') == std::string::npos
                  ? 0
                  : rows[row].find_last_not_of(' ') + 1)
        << "row " << row;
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
  EXPECT_EQ(trimmedRow(rig.screen, 0), kVersionRow);
  EXPECT_EQ(trimmedRow(rig.screen, 23), "       **Press any key to continue**");
  EXPECT_EQ(trimmedRow(rig.screen, 24), "");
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
  std::vector<std::string> rows(25);
  rows[7] = "           If you use this program and find it an effective";
  rows[8] = "           learning tool, please send a check or money order";
  rows[9] = "           for $10.00 to:";
  for (int i = 0; i < 3; ++i)
    rows[11 + i] = std::string(28, ' ') + std::string(app::kPayeeLines[i]);
  rows[14] = "                                  USA";
  for (int row = 0; row < 25; ++row) EXPECT_EQ(trimmedRow(rig.screen, row), rows[row]) << row;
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
