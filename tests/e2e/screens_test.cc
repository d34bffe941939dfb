// The program's screens as a learner sees them in a real terminal: the title
// screen, the practice header with a keyed letter, the closing screen and the
// terminal handed back afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/version.h"
#include "e2e/harness/run_command.h"
#include "e2e/harness/screen_check.h"
#include "e2e/harness/tmux_session.h"

namespace e2e {
namespace {

constexpr const char* kClosingText = "If you use this program";

TEST(ScreensTest, TitleOn25RowsScrollsTheNameIntoTheScrollback) {
  TmuxSession session({.capture_stderr = true});
  ASSERT_TRUE(session.waitForTitle()) << session.screenText();
  ASSERT_TRUE(session.waitFor([&] { return session.cursor().row == 24; }));

  std::vector<ExpectedRow> rows = titleRows();
  rows.erase(rows.begin());  // the name has scrolled off the top
  // The row that came in at the bottom is blank in the current colours.
  rows.push_back({{}, 0});
  EXPECT_EQ(screenMismatch(session.screenGrid(), 0, rows), "") << session.screenText();

  std::vector<std::string> history = session.historyLines();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back(), expected_screens::rowText(titleRows().front()));
  CursorState cursor = session.cursor();
  EXPECT_EQ(cursor.column, 0);
  EXPECT_TRUE(cursor.visible);
  EXPECT_FALSE(cursor.alternate_screen);
}

TEST(ScreensTest, TitleOn30RowsScrollsNothing) {
  TmuxSession session({.rows = 30, .capture_stderr = true});
  ASSERT_TRUE(session.waitForTitle()) << session.screenText();
  ASSERT_TRUE(session.waitFor([&] { return session.cursor().row == 25; }));

  std::vector<ExpectedRow> rows = titleRows();
  for (int i = 0; i < 5; ++i) rows.push_back({});  // never written
  EXPECT_EQ(screenMismatch(session.screenGrid(), 0, rows), "") << session.screenText();
  EXPECT_TRUE(session.historyLines().empty());
  EXPECT_EQ(session.cursor().column, 0);

  // Raw mode for the run: keys arrive as bytes, unechoed, signal and flow
  // keys included, 8 bits wide.
  std::string modes = session.sttySettings();
  for (const char* mode :
       {"-icanon", "-echo", "-isig", "-ixon", "-icrnl", "-iexten", "-istrip", "cs8", "opost"}) {
    EXPECT_TRUE(modeSet(modes, mode)) << mode << " in\n" << modes;
  }
}

// A key typed before the program started waits in the terminal and ends the
// title screen's wait at once: the program keeps the terminal's input.
TEST(ScreensTest, AKeyTypedBeforeTheStartIsTheFirstKeyed) {
  TmuxSession session({.command = "while [ ! -e \"$E2E_FOLDER/go\" ]; do sleep 0.02; done; " +
                                  shellQuote(keywarblerBinary()),
                       .capture_stderr = true});
  session.sendText("E");
  // Echoed by the terminal's line mode: the key is in its input queue.
  ASSERT_TRUE(session.waitForText("E")) << session.screenText();
  std::ofstream(session.folder() + "/go").close();
  ASSERT_TRUE(session.waitFor([&] { return session.screenLines().at(5) == "E " + kDotGlyph; }))
      << session.screenText();
}

// The whole run: a letter pressed at the title screen is keyed first, Esc
// leads to the closing screen, any key there ends the program with 0 and
// leaves the closing text, the prompt's place and the terminal's modes.
TEST(ScreensTest, FromTitleThroughPracticeToTheClosingScreenAndBackToTheShell) {
  TmuxSession session({.capture_stderr = true});
  ASSERT_TRUE(session.waitForTitle()) << session.screenText();
  session.sendText("E");
  ASSERT_TRUE(session.waitFor([&] { return session.screenLines().at(5) == "E " + kDotGlyph; }))
      << session.screenText();

  PaneGrid practice = session.screenGrid();
  EXPECT_EQ(screenMismatch(practice, 0, practiceHeaderRows()), "") << session.screenText();
  EXPECT_EQ(rowMismatch(practice, 5, {{{"E " + kDotGlyph, 14}}, 0}), "");
  EXPECT_EQ(session.cursor().row, 5);
  EXPECT_EQ(session.cursor().column, 4);

  session.sendKeys({"Escape"});
  ASSERT_TRUE(session.waitForText(kClosingText)) << session.screenText();
  EXPECT_FALSE(session.exitStatus().has_value());
  session.sendText("x");
  ASSERT_TRUE(session.waitForExit()) << session.screenText();
  EXPECT_EQ(session.exitStatus(), 0);

  std::vector<ExpectedRow> rows = closingRows();
  EXPECT_EQ(screenMismatch(session.screenGrid(), 0, rows), "") << session.screenText();
  CursorState cursor = session.cursor();
  EXPECT_EQ(cursor.row, 15);
  EXPECT_EQ(cursor.column, 0);
  EXPECT_TRUE(cursor.visible);
  std::string modes = session.sttySettings();
  for (const char* mode : {"icanon", "echo", "isig", "icrnl", "ixon", "iexten"}) {
    EXPECT_TRUE(modeSet(modes, mode)) << mode << " in\n" << modes;
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Ctrl-Break during either wait: after the title, the practice screen is
// cleared and its first line written before "^C" ends the program; after
// the closing screen, "^C" stands below the closing text. Both end with 255.
TEST(ScreensTest, CtrlBreakDuringEitherWaitEndsWith255) {
  {
    SCOPED_TRACE("title screen");
    TmuxSession session({.capture_stderr = true});
    ASSERT_TRUE(session.waitForTitle()) << session.screenText();
    session.sendBytes({0x1c});
    ASSERT_TRUE(session.waitForExit()) << session.screenText();
    EXPECT_EQ(session.exitStatus(), 255);
    std::vector<std::string> lines = session.screenLines();
    EXPECT_EQ(lines.at(0), expected_screens::rowText(practiceHeaderRows().front()) + "^C");
    EXPECT_EQ(lines.at(1), "");
  }
  {
    SCOPED_TRACE("closing screen");
    TmuxSession session({.capture_stderr = true});
    ASSERT_TRUE(session.waitForTitle()) << session.screenText();
    session.sendKeys({"Escape"});
    ASSERT_TRUE(session.waitForText("USA")) << session.screenText();
    session.sendBytes({0x1c});
    ASSERT_TRUE(session.waitForExit()) << session.screenText();
    EXPECT_EQ(session.exitStatus(), 255);
    std::vector<std::string> lines = session.screenLines();
    EXPECT_EQ(lines.at(14), "                                  USA");
    EXPECT_EQ(lines.at(15), "^C");
  }
}

}  // namespace
}  // namespace e2e
