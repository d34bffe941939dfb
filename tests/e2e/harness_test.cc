// Checks of the end-to-end harness itself, against ordinary programs, so that
// a failure in a keywarbler test points at the program and not the harness.
#include <gtest/gtest.h>

#include "e2e/harness/listening_takes.h"
#include "e2e/harness/pane_grid.h"
#include "e2e/harness/tmux_session.h"

namespace e2e {
namespace {

TEST(PaneGridTest, AttributesCarryAcrossLinesAndResetClearsThem) {
  PaneGrid grid = PaneGrid::parse(
      "\033[36;44mab\n"
      "c\033[1;5m\xe2\x88\x99\033[0md\n"
      "\033[38;5;11;100me\n");
  ASSERT_EQ(grid.rows(), 3);
  EXPECT_EQ(grid.text(1),
            "c\xe2\x88\x99"
            "d");
  EXPECT_EQ(pcTextColour(grid.cell(1, 0).style), 3);  // ANSI cyan is PC cyan
  EXPECT_EQ(pcBackground(grid.cell(1, 0).style), 1);  // ANSI blue is PC blue
  EXPECT_EQ(grid.cell(1, 1).text, "\xe2\x88\x99");
  EXPECT_TRUE(grid.cell(1, 1).style.blink);
  EXPECT_EQ(pcTextColour(grid.cell(1, 1).style), 11);  // bold cyan shows light cyan
  EXPECT_EQ(grid.cell(1, 2).style, CellStyle{});
  EXPECT_EQ(pcTextColour(grid.cell(2, 0).style), 14);  // 256-colour 11 is yellow
  EXPECT_EQ(grid.cell(2, 0).style.background, 8);
  EXPECT_EQ(grid.cell(2, 5).style, CellStyle{});  // never printed: blank default
}

TEST(PaneGridTest, MapsEveryTerminalColourToItsPcNumber) {
  const int kPcOfTerminal[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int index = 0; index < 16; ++index) {
    EXPECT_EQ(pcColourOfTerminalColour(index), kPcOfTerminal[index]) << index;
  }
  EXPECT_EQ(pcColourOfTerminalColour(CellStyle::kDefaultColour), CellStyle::kDefaultColour);
}

// A take that heard something wrong is listened to again until one is
// right; a fault of the setup ends the takes at once; when every take went
// wrong, what each heard is kept, in order.
TEST(ListenInTakesTest, ListensAgainUntilATakeIsRightOrTheSetupFails) {
  int takes = 0;
  Take heard = listenInTakes(3, "exact", [&] {
    return ++takes < 2 ? Take{true, "late\n"} : Take{};
  });
  EXPECT_EQ(takes, 2);
  EXPECT_TRUE(heard.could_listen);
  EXPECT_EQ(heard.problems, "");

  takes = 0;
  heard = listenInTakes(3, "exact", [&] {
    ++takes;
    return Take{false, "no server"};
  });
  EXPECT_EQ(takes, 1);
  EXPECT_FALSE(heard.could_listen);
  EXPECT_EQ(heard.problems, "no server");

  takes = 0;
  heard = listenInTakes(3, "whole", [&] {
    return Take{true, "hole " + std::to_string(++takes) + "\n"};
  });
  EXPECT_EQ(takes, 3);
  EXPECT_TRUE(heard.could_listen);
  EXPECT_EQ(heard.problems,
            "no take out of 3 was whole:\ntake 1:\nhole 1\ntake 2:\nhole 2\ntake 3:\nhole 3\n");
}

TEST(TmuxSessionTest, RunsACommandAndRecordsItsScreenAndStatus) {
  TmuxSession session({.command = "printf '\\033[31mred\\033[0m %s\\n' \"$TERM\"; exit 3",
                       .environment = {{"TERM", "screen"}}});
  ASSERT_TRUE(session.waitForExit()) << session.screenText();
  EXPECT_EQ(session.exitStatus(), 3);
  EXPECT_EQ(session.screenLines().at(0), "red screen");
  PaneGrid grid = session.screenGrid();
  EXPECT_EQ(pcTextColour(grid.cell(0, 0).style), 4);
  EXPECT_EQ(grid.cell(0, 3).style, CellStyle{});
}

TEST(TmuxSessionTest, SendsKeysToARawTerminalAndReadsItsModes) {
  TmuxSession session(
      {.command = "stty raw -echo; head -c 4 | od -An -c; stty sane", .columns = 90, .rows = 30});
  ASSERT_TRUE(
      session.waitFor([&] { return session.sttySettings().find("-icanon") != std::string::npos; }));
  EXPECT_NE(session.sttySettings().find("rows 30; columns 90"), std::string::npos);
  session.sendText("a;");
  session.sendKeys({"Escape"});
  session.sendBytes({0x1c});  // Ctrl-\ arrives as a byte
  ASSERT_TRUE(session.waitForExit()) << session.screenText();
  EXPECT_NE(session.screenText().find("a   ; 033 034"), std::string::npos) << session.screenText();
  EXPECT_NE(session.sttySettings().find(" icanon"), std::string::npos);
}

TEST(TmuxSessionTest, ReportsCursorResizesAndCapturesStandardError) {
  TmuxSession session({.command = "printf 'ab'; echo oops >&2; read line",
                       .unset = {"TERM"},
                       .capture_stderr = true});
  ASSERT_TRUE(session.waitForText("ab"));
  EXPECT_EQ(session.cursor().column, 2);
  EXPECT_EQ(session.cursor().row, 0);
  EXPECT_TRUE(session.cursor().visible);
  session.resize(60, 20);
  EXPECT_TRUE(session.waitFor(
      [&] { return session.sttySettings().find("rows 20; columns 60") != std::string::npos; }));
  session.sendKeys({"Enter"});
  ASSERT_TRUE(session.waitForExit());
  EXPECT_EQ(session.stderrText(), "oops\n");
  EXPECT_EQ(session.screenLines().at(0), "ab");
}

}  // namespace
}  // namespace e2e
