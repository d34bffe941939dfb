#include "console/pc_console.h"

#include <gtest/gtest.h>

#include "app/exit_codes.h"
#include "app/program.h"
#include "morse/keyer.h"
#include "support/fakes.h"

namespace {

using console::kTimelineLookAhead;
using std::chrono::milliseconds;
using testing_support::Frame;
using testing_support::HeardEdge;
using testing_support::Rig;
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
  EXPECT_EQ(rig.speaker.edges[1], (HeardEdge{false, 0, 450}));
  EXPECT_EQ(rig.speaker.edges[7], (HeardEdge{false, 0, 1350}));
  EXPECT_EQ(rig.speaker.edges[8], (HeardEdge{true, 750, 1800}));
  EXPECT_EQ(rig.speaker.edges[15], (HeardEdge{false, 0, 3150}));
  // The clock stays the look-ahead behind the timeline.
  EXPECT_EQ(rig.clock.elapsedMs(), 3600 - console::kTimelineLookAhead.count() + 3);
  EXPECT_TRUE(rig.speaker.resumes.empty()) << "late within the slack: no wait";
}

TEST(PcConsoleTest, TimelineRestartsAfterIdle) {
  Rig rig;
  morse::Keyer keyer(rig.console);
  keyer.key('E');
  rig.clock.advance(milliseconds(4000));
  keyer.key('E');
  // From the present, not from the first E's end at 600 ms.
  EXPECT_EQ(rig.speaker.edges[2],
            (HeardEdge{true, 750, 600 - console::kTimelineLookAhead.count() + 4000}));
  // The speaker hears of the wait, from the end of the first E's pauses.
  EXPECT_EQ(rig.speaker.resumes, (std::vector<std::pair<long long, long long>>{
                                     {600, 600 - console::kTimelineLookAhead.count() + 4000}}));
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
  EXPECT_EQ(exitCodeOf([&] { rig.console.readKey(); }), app::kHangUpExitCode);
  EXPECT_EQ(trimmedRow(rig.screen, 0), "");
  EXPECT_GE(rig.speaker.silenced, 1);
}

TEST(PcConsoleTest, EndProgramSilencesAndEnds) {
  Rig rig;
  rig.console.toneOn(750);
  EXPECT_EQ(exitCodeOf([&] { rig.console.endProgram(0); }), 0);
  EXPECT_FALSE(rig.speaker.sounding);
}

// A capital and a small letter typed together: the program keys ahead of
// the clock, handing every edge over before its moment and at most the
// look-ahead before it, and hands each screen over after the edges of its
// moment (the capital's form after its first tone-on), before it is due.
TEST(PcConsoleTest, RunsAheadAndHandsEachScreenOverAfterTheEdgesOfItsMoment) {
  Rig rig;
  rig.keyboard.type("Aa", 1000);
  morse::Keyer keyer(rig.console);
  keyer.key(rig.console.readKey());
  keyer.key(rig.console.readKey());  // typed ahead: keyed on from A's end
  EXPECT_EQ(exitCodeOf([&] { rig.console.readKey(); }), app::kHangUpExitCode);

  ASSERT_EQ(rig.speaker.edges.size(), 8u);
  EXPECT_EQ(rig.speaker.edges[4], (HeardEdge{true, 750, 2200}));
  long long most_ahead = 0;
  for (size_t i = 0; i < rig.speaker.edges.size(); ++i) {
    const long long ahead = rig.speaker.edges[i].at_ms - rig.speaker.handed_at_ms[i];
    EXPECT_GE(ahead, 0) << "edge " << i;
    most_ahead = std::max(most_ahead, ahead);
  }
  EXPECT_EQ(most_ahead, kTimelineLookAhead.count());

  ASSERT_EQ(rig.display.frames.size(), 2u);
  const Frame& capital = rig.display.frames[0];
  EXPECT_EQ(capital.at_ms, 1000);
  EXPECT_EQ(capital.text, testing_support::toUtf8("A \xf9-"));
  EXPECT_EQ(capital.edges_before, 1u);
  const Frame& small = rig.display.frames[1];
  EXPECT_EQ(small.at_ms, 3400);
  EXPECT_EQ(small.text, testing_support::toUtf8("A \xf9- a \xf9-"));
  EXPECT_EQ(small.edges_before, 8u);
  for (const Frame& frame : rig.display.frames) EXPECT_LE(frame.shown_ms, frame.at_ms);
}

// Writes at one moment reach the display as one screen, when the timeline
// moves on or the program waits; a moment without changes shows nothing.
TEST(PcConsoleTest, ChangesAtOneMomentAreHandedOverOnce) {
  Rig rig;
  rig.console.clearScreen();
  rig.console.write("x");
  rig.console.writeLineEnd();
  rig.console.write("y");
  EXPECT_TRUE(rig.display.frames.empty());
  rig.console.pause(milliseconds(100));
  rig.console.pause(milliseconds(100));
  rig.console.write("z");
  rig.keyboard.type("k", 1000);
  rig.console.waitForKey();
  ASSERT_EQ(rig.display.frames.size(), 2u);
  EXPECT_EQ(rig.display.frames[0].at_ms, 0);
  EXPECT_EQ(rig.display.frames[0].text, "x\ny");
  EXPECT_EQ(rig.display.frames[1].at_ms, 200);
  EXPECT_EQ(rig.display.frames[1].text, "x\nyz");
}

// A change that scrolls hands over the Screen as it stood first, so that
// the line leaving the top is shown before it goes into the scrollback.
TEST(PcConsoleTest, ALineScrolledOffWasShownFirst) {
  Rig rig;
  rig.console.write("top");
  for (int i = 0; i < 25; ++i) rig.console.writeLineEnd();
  rig.console.pause(milliseconds(10));
  ASSERT_EQ(rig.display.frames.size(), 2u);
  EXPECT_EQ(rig.display.frames[0].text, "top");
  EXPECT_EQ(rig.display.frames[1].text, "");
  EXPECT_EQ(rig.display.frames[1].at_ms, 0);
}

// Ctrl-Break and Esc at each point of a run, with the sound heard 120 ms
// after each moment: the character under way finishes, tones and form, the
// last screen is stamped after its last edge, and the sound is silenced only
// once everything stamped has been heard.
TEST(PcConsoleTest, BreakAndEscOnTheTimeline) {
  struct Case {
    const char* name;
    const char* keys;
    long long break_at;
    int exit_code;
    const char* last_text;  // in the last screen handed over
    long long last_at;      // its moment
    size_t edges;
    long long silenced_at;
  } cases[] = {
      {"sound first", "a", 1100, 255, "a \xf9- ^C", 2200, 4, 2200 + 120},
      {"show first", "A", 1100, 255, "A \xf9- ^C", 2200, 4, 2200 + 120},
      {"layout pause", " ", 1100, 255, "     ^C", 1450, 0, 1450 + 120},
      {"waiting", "E", 2500, 255, "E \xf9 ^C", 2500, 2, 2500 + 120},
      {"Esc", "a\x1b", -1, 0, "If you use this program", 2200, 4, 3000 + 120},
      // Esc typed ahead, the break pressed before its moment: the closing
      // screen, written ahead of the clock, is taken back.
      {"break before Esc", "a\x1b", 2100, 255, "a \xf9- ^C", 2200, 4, 2200 + 120},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.speaker.heard_delay = milliseconds(120);
    rig.keyboard.type(c.keys, 1000);
    if (c.break_at >= 0) rig.keyboard.pressBreak(c.break_at);
    rig.keyboard.type("y", 3000);  // ends the closing screen's wait
    EXPECT_EQ(app::runProgram(rig.console), c.exit_code) << c.name;
    ASSERT_FALSE(rig.display.frames.empty()) << c.name;
    const Frame& last = rig.display.frames.back();
    EXPECT_NE(last.text.find(testing_support::toUtf8(c.last_text)), std::string::npos)
        << c.name << ": " << last.text;
    EXPECT_EQ(last.at_ms, c.last_at) << c.name;
    EXPECT_EQ(last.edges_before, c.edges) << c.name;
    if (c.edges > 0) {
      EXPECT_GE(last.at_ms, rig.speaker.edges.back().at_ms) << c.name;
    }
    EXPECT_EQ(rig.speaker.silenced_at_ms, c.silenced_at) << c.name;
    for (size_t i = 1; i < rig.display.frames.size(); ++i) {
      EXPECT_LE(rig.display.frames[i - 1].at_ms, rig.display.frames[i].at_ms) << c.name;
    }
  }
}

// Ctrl-Break at each point of keys typed ahead ("a" then the second key, all
// typed at 1000 ms; a's form at 2200 ms, where the main thread, 200 ms
// ahead, reads the second key at 2000 ms), with the sound heard 120 ms
// after each moment. The character sounding at the break's moment finishes,
// tones and form; one keyed ahead that had not begun by then is taken back
// before anything of it is heard or seen, and "^C" follows the character
// before it, on time.
TEST(PcConsoleTest, BreakEndsWithTheCharacterSoundingAtItsMoment) {
  struct Case {
    const char* name;
    const char* keys;
    long long break_at;
    const char* last_text;  // the last screen the learner sees
    long long last_at;      // its moment
    size_t edges;           // tone edges heard
  } cases[] = {
      {"in a tone", "ab", 1100, "a \xf9- ^C", 2200, 4},
      {"in an element gap", "ab", 1200, "a \xf9- ^C", 2200, 4},
      {"early in the closing gap", "ab", 1800, "a \xf9- ^C", 2200, 4},
      {"late in the closing gap", "ab", 1990, "a \xf9- ^C", 2200, 4},
      {"inside the look-ahead", "ab", 2100, "a \xf9- ^C", 2200, 4},
      {"just before the next begins", "ab", 2199, "a \xf9- ^C", 2200, 4},
      {"as the next begins", "ab", 2200, "a \xf9- b -\xf9\xf9\xf9 ^C", 4000, 12},
      {"in the next one's tone", "ab", 2300, "a \xf9- b -\xf9\xf9\xf9 ^C", 4000, 12},
      {"in its second pause", "ae", 2170, "a \xf9- ^C", 2200, 4},
      {"shown first, inside the look-ahead", "aB", 2100, "a \xf9- ^C", 2200, 4},
      {"before a layout pause", "a ", 2100, "a \xf9- ^C", 2200, 4},
      {"in a layout pause", "a ", 2300, "a \xf9-      ^C", 2650, 4},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.speaker.heard_delay = milliseconds(120);
    rig.keyboard.type(c.keys, 1000);
    rig.keyboard.pressBreak(c.break_at);
    morse::Keyer keyer(rig.console);
    EXPECT_EQ(exitCodeOf([&] {
                for (;;) keyer.key(rig.console.readKey());
              }),
              255)
        << c.name;
    ASSERT_FALSE(rig.display.frames.empty()) << c.name;
    const Frame& last = rig.display.frames.back();
    EXPECT_EQ(last.text, testing_support::toUtf8(c.last_text)) << c.name;
    EXPECT_EQ(last.at_ms, c.last_at) << c.name;
    for (const Frame& frame : rig.display.frames) {
      EXPECT_LE(frame.at_ms, c.last_at) << c.name << ": " << frame.text;
    }
    EXPECT_EQ(rig.speaker.edges.size(), c.edges) << c.name;
    EXPECT_EQ(rig.speaker.edges.back().on, false) << c.name;
    EXPECT_EQ(rig.speaker.heard_before_taken_back, 0) << c.name;
    EXPECT_EQ(rig.display.seen_before_taken_back, 0) << c.name;
    EXPECT_EQ(rig.speaker.silenced_at_ms, c.last_at + 120) << c.name;
  }
}

// The end waits for the last moment to be heard before it silences the
// speaker, and gives up after a while if that never becomes known; the
// terminal's loss ends at once.
TEST(PcConsoleTest, TheEndWaitsForTheLastStampToBeHeard) {
  struct Case {
    const char* name;
    bool heard_known;
    bool hang_up;
    long long silenced_at;
  } cases[] = {
      {"heard", true, false, 600 + 120},
      {"never known", false, false, 600 + 2000},
      {"hang-up", true, true, 600 - kTimelineLookAhead.count()},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.speaker.heard_delay = milliseconds(120);
    rig.speaker.heard_known = c.heard_known;
    morse::Keyer keyer(rig.console);
    keyer.key('E');
    exitCodeOf([&] {
      if (c.hang_up) rig.console.readKey();
      rig.console.endProgram(0);
    });
    EXPECT_EQ(rig.speaker.silenced_at_ms, c.silenced_at) << c.name;
  }
}

}  // namespace
