#include "console/pc_console.h"

#include <gtest/gtest.h>

#include "morse/keyer.h"
#include "support/fakes.h"

namespace {

using std::chrono::milliseconds;
using testing_support::Rig;
using testing_support::ToneEdge;
using testing_support::trimmedRow;

// Runs `action` and returns the exit code it ended the program with, or -1.
template <typename Action>
int exitCodeOf(Action action) {
  try {
    action();
  } catch (const console::ProgramEnd& end) {
    return end.exit_code;
  }
  return -1;
}

TEST(PcConsoleTest, LateWakeUpsDoNotAddUp) {
  Rig rig;
  rig.clock.lateness = milliseconds(3);
  morse::Keyer keyer(rig.console);
  keyer.key('b');
  keyer.key('b');
  // Every edge sits on the exact grid although each sleep ended 3 ms late.
  ASSERT_EQ(rig.speaker.edges.size(), 16u);
  EXPECT_EQ(rig.speaker.edges[1], (ToneEdge{false, 0, 450}));
  EXPECT_EQ(rig.speaker.edges[7], (ToneEdge{false, 0, 1350}));
  EXPECT_EQ(rig.speaker.edges[8], (ToneEdge{true, 750, 1800}));
  EXPECT_EQ(rig.speaker.edges[15], (ToneEdge{false, 0, 3150}));
  EXPECT_EQ(rig.clock.elapsedMs(), 3600 + 3);
  EXPECT_TRUE(rig.speaker.resumes.empty()) << "late within the slack: no wait";
}

TEST(PcConsoleTest, TimelineRestartsAfterIdle) {
  Rig rig;
  morse::Keyer keyer(rig.console);
  keyer.key('E');
  rig.clock.advance(milliseconds(4000));
  keyer.key('E');
  EXPECT_EQ(rig.speaker.edges[2], (ToneEdge{true, 750, 4600}));
  // The speaker hears of the wait, from the end of the first E's pauses.
  EXPECT_EQ(rig.speaker.resumes, (std::vector<std::pair<long long, long long>>{{600, 4600}}));
}

TEST(PcConsoleTest, BreakActsAtTheEndOfAWrite) {
  Rig rig;
  rig.keyboard.type("xyz", 0);
  rig.keyboard.pressBreak(0);
  // Colours, clearing, pauses, tones and key tests do not act on it.
  rig.console.setTextColour(14);
  rig.console.clearScreen();
  rig.console.pause(milliseconds(10));
  rig.console.toneOn(750);
  rig.console.toneOff();
  EXPECT_TRUE(rig.console.keyWaiting());
  rig.console.waitForKey();

  EXPECT_EQ(exitCodeOf([&] { rig.console.write("text"); }), 255);
  EXPECT_EQ(trimmedRow(rig.screen, 0), "text^C");
  EXPECT_EQ(rig.screen.cursorRow(), 1);
  EXPECT_EQ(rig.screen.cell(0, 5).colours,
            (console::Colours{14, false, console::kTerminalDefault}));
  EXPECT_EQ(rig.keyboard.unread(), 0u);
  EXPECT_GE(rig.speaker.silenced, 1);
}

TEST(PcConsoleTest, BreakActsAtLineEndReadAndEnd) {
  struct Case {
    const char* name;
    void (*action)(console::Console&);
    const char* row0;
    const char* row1;
  } cases[] = {
      {"line end", [](console::Console& c) { c.writeLineEnd(); }, "", "^C"},
      {"read", [](console::Console& c) { c.readKey(); }, "^C", ""},
      {"end", [](console::Console& c) { c.endProgram(0); }, "^C", ""},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.keyboard.type("q", 0);
    rig.keyboard.pressBreak(0);
    EXPECT_EQ(exitCodeOf([&] { c.action(rig.console); }), 255) << c.name;
    EXPECT_EQ(trimmedRow(rig.screen, 0), c.row0) << c.name;
    EXPECT_EQ(trimmedRow(rig.screen, 1), c.row1) << c.name;
  }
}

TEST(PcConsoleTest, EndOfInputEndsWithoutBreakText) {
  Rig rig;
  EXPECT_EQ(exitCodeOf([&] { rig.console.readKey(); }), console::PcConsole::kHangUpExitCode);
  EXPECT_EQ(trimmedRow(rig.screen, 0), "");
  EXPECT_GE(rig.speaker.silenced, 1);
}

TEST(PcConsoleTest, EndProgramSilencesAndEnds) {
  Rig rig;
  rig.console.toneOn(750);
  EXPECT_EQ(exitCodeOf([&] { rig.console.endProgram(0); }), 0);
  EXPECT_FALSE(rig.speaker.sounding);
}

}  // namespace
