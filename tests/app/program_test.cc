#include "app/program.h"

#include <gtest/gtest.h>

#include "app/version.h"
#include "console/screen/colours.h"
#include "support/fakes.h"

namespace {

using console::Colours;
using console::kTerminalDefault;
using testing_support::Rig;
using testing_support::trimmedRow;

constexpr std::uint8_t kEsc = 27;

Colours colours(int text, int background = 0, bool blink = false) {
  return Colours{text, blink, background};
}

// The practice screen's rows as they stand after the header.
const std::string kHeader[] = {
    "                             KEYWARBLER ver " + std::string(app::kVersion),
    "",
    "                       Enter a Number or Letter now.",
    "                            Press Esc to quit.",
    "",
};

TEST(ProgramTest, KeyLeavingTheTitleIsTheFirstPracticeKey) {
  Rig rig;
  rig.keyboard.type("a", 1000);
  rig.keyboard.typeCode(kEsc, 5000);
  rig.keyboard.type("x", 9000);
  EXPECT_EQ(app::runProgram(rig.console), 0);
  // 'a' sounded from the moment it was pressed.
  ASSERT_EQ(rig.speaker.edges.size(), 4u);
  EXPECT_EQ(rig.speaker.edges[0].at_ms, 1000);
  // The key that ended the closing screen's wait is still unread.
  EXPECT_EQ(rig.keyboard.unread(), 1u);
  EXPECT_FALSE(rig.speaker.sounding);
}

TEST(ProgramTest, PracticeScreenHeaderAndKeyedText) {
  // Keys outside the table (~, Backspace, Ctrl-C) leave no trace; 0 and a
  // scan code key the scan code's row. The run ends when the keys run out.
  Rig practice;
  practice.keyboard.type("A b");
  practice.keyboard.typeCode(0);
  practice.keyboard.typeCode(72);  // Up arrow, keyed as H
  practice.keyboard.type("\r~\x08\x03");
  EXPECT_EQ(app::runProgram(practice.console), console::PcConsole::kHangUpExitCode);
  for (int row = 0; row < 5; ++row) EXPECT_EQ(trimmedRow(practice.screen, row), kHeader[row]);
  EXPECT_EQ(trimmedRow(practice.screen, 5),
            "A \u2219-      b -\u2219\u2219\u2219 H \u2219\u2219\u2219\u2219");
  EXPECT_EQ(trimmedRow(practice.screen, 6), "");
  EXPECT_EQ(practice.screen.cursorRow(), 6);
  EXPECT_EQ(practice.screen.cursorColumn(), 0);
  EXPECT_EQ(practice.screen.cell(0, 30).colours, colours(console::kYellow));
  EXPECT_EQ(practice.screen.cell(5, 0).colours, colours(console::kYellow));
  EXPECT_EQ(practice.screen.cell(24, 79).colours, colours(console::kYellow));
}

TEST(ProgramTest, TypeAheadKeysEveryKeyInFullInOrder) {
  Rig rig;
  rig.keyboard.type("BCD", 1000);
  rig.keyboard.pressBreak(60000);
  EXPECT_EQ(app::runProgram(rig.console), 255);
  EXPECT_EQ(trimmedRow(rig.screen, 5), "B -\u2219\u2219\u2219 C -\u2219-\u2219 D -\u2219\u2219 ^C");
  // B 1800 ms, C 2100 ms, D 1500 ms, back to back from the first key press.
  EXPECT_EQ(rig.speaker.edges.back().at_ms, 1000 + 1800 + 2100 + 1500 - 450);
}

TEST(ProgramTest, EscAtTheTitleGoesStraightToTheClosingScreen) {
  Rig rig;
  rig.keyboard.typeCode(kEsc, 0);
  rig.keyboard.type("y", 3000);
  EXPECT_EQ(app::runProgram(rig.console), 0);
  EXPECT_TRUE(rig.speaker.edges.empty());
  EXPECT_EQ(rig.clock.elapsedMs(), 3000);
  EXPECT_EQ(trimmedRow(rig.screen, 7),
            "           If you use this program and find it an effective");
}

TEST(ProgramTest, BreakWhileKeyingLetsTheCharacterFinish) {
  struct Case {
    char key;
    const char* row;
    long long ends_at;
  } cases[] = {
      // Sound first: the break acts at the end of the display form's write.
      {'a', "a \u2219- ^C", 1000 + 1200},
      // Show first: the break acts at the next key read.
      {'A', "A \u2219- ^C", 1000 + 1200},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.keyboard.type(std::string(1, c.key), 1000);
    rig.keyboard.type("E", 1050);
    rig.keyboard.pressBreak(1100);
    EXPECT_EQ(app::runProgram(rig.console), 255) << c.key;
    EXPECT_EQ(trimmedRow(rig.screen, 5), c.row) << c.key;
    EXPECT_EQ(rig.speaker.edges.size(), 4u) << c.key;
    EXPECT_EQ(rig.clock.elapsedMs(), c.ends_at) << c.key;
    EXPECT_EQ(rig.screen.cursorRow(), 6) << c.key;
  }
}

TEST(ProgramTest, BreakDuringTheTitleWaitEndsAfterTheFirstHeaderLine) {
  Rig rig;
  rig.keyboard.pressBreak(2000);
  EXPECT_EQ(app::runProgram(rig.console), 255);
  EXPECT_EQ(trimmedRow(rig.screen, 0), kHeader[0] + "^C");
  EXPECT_EQ(trimmedRow(rig.screen, 1), "");
  EXPECT_EQ(rig.screen.cursorRow(), 1);
}

TEST(ProgramTest, BreakDuringTheClosingWaitWritesBelowTheClosingText) {
  Rig rig;
  rig.keyboard.typeCode(kEsc, 0);
  rig.keyboard.pressBreak(2000);
  EXPECT_EQ(app::runProgram(rig.console), 255);
  EXPECT_EQ(trimmedRow(rig.screen, 15), "^C");
  EXPECT_EQ(rig.screen.cell(15, 0).colours, colours(console::kLightBlue));
  EXPECT_EQ(rig.screen.cursorRow(), 16);
}

}  // namespace
