/*
 * Runs key codes through morse::Keyer on a test rig and checks what comes out: text written, tone
 * edges, and the millisecond at which each happens. Most tests go through keyAll, which builds a
 * fresh rig, so every sequence starts at time 0 and ends with a "return" entry holding the
 * finishing time. The tests that look at screen cells or speaker edges build the rig themselves
 * and key straight into its console.
 */
#include "morse/keyer.h"

#include <gtest/gtest.h>

#include "support/fakes.h"
#include "support/timeline_console.h"

namespace {

using testing_support::Rig;
using testing_support::TimelineConsole;
using Events = std::vector<std::string>;

// Keys `key_codes` one after another and returns the timeline.
Events keyAll(std::string_view key_codes) {
  // Construction order matters: the timeline wraps the rig's console and the keyer writes to the
  // timeline, so each must outlive the next.
  Rig rig;
  TimelineConsole timeline(rig.console);
  morse::Keyer keyer(timeline);
  for (char key_code : key_codes) keyer.key(static_cast<std::uint8_t>(key_code));
  EXPECT_FALSE(rig.speaker.sounding);
  return timeline.events();
}

// The times follow from a 150 ms dot, a 450 ms dash, 150 ms between elements and 450 ms of closing
// silence. For A: dot 0 to 150, gap to 300, dash to 750, silence to 1200.
TEST(KeyerTest, TimelineOfEachKindOfRow) {
  struct Case {
    std::string_view keys;
    Events expected;
  } cases[] = {
      // A capital is shown, then sounded.
      {"A",
       {"0 write A \u2219- ", "0 tone 750", "150 off", "300 tone 750", "750 off", "1200 return"}},
      // A small letter is sounded, and shown after the closing silence.
      {"a",
       {"0 tone 750", "150 off", "300 tone 750", "750 off", "1200 write a \u2219- ",
        "1200 return"}},
      {"E", {"0 write E \u2219 ", "0 tone 750", "150 off", "600 return"}},
      {"b",
       {"0 tone 750", "450 off", "600 tone 750", "750 off", "900 tone 750", "1050 off",
        "1200 tone 750", "1350 off", "1800 write b -\u2219\u2219\u2219 ", "1800 return"}},
      {" ", {"450 write      ", "450 return"}},
      {"\r", {"450 line end", "450 return"}},
      {"\t", {"450 write           ", "450 return"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyAll(c.keys), c.expected) << "keys: " << c.keys;
  }
}

// The digit 0 is five dashes (2250), four gaps (600) and the closing 450, which makes 3300. The
// other marks have four dashes and two dots (2100), five gaps (750) and 450, the same sum.
TEST(KeyerTest, LongestCodesTake3300Ms) {
  for (std::string_view keys : {"0", ",", "(", ")", "'"}) {
    Events events = keyAll(keys);
    EXPECT_EQ(events.back(), "3300 return") << keys;
  }
}

TEST(KeyerTest, CommaAndParenthesesShowSixElements) {
  Rig rig;
  morse::Keyer keyer(rig.console);
  keyer.key(',');
  keyer.key('(');
  keyer.key(')');
  EXPECT_EQ(testing_support::trimmedRow(rig.screen, 0),
            ", --\u2219\u2219-- ( -\u2219--\u2219- ) -\u2219--\u2219-");
  // Each mark: six tones.
  EXPECT_EQ(rig.speaker.edges.size(), 3u * 6 * 2);
}

// E takes 150 + 450 = 600 ms, then the space waits its own 450 ms before it is written, hence
// 1050.
TEST(KeyerTest, SpaceBetweenLettersPausesAfterTheClosingSilence) {
  Events events = keyAll("E E");
  Events expected = {"0 write E \u2219 ",    "0 tone 750",    "150 off",  "1050 write      ",
                     "1050 write E \u2219 ", "1050 tone 750", "1200 off", "1650 return"};
  EXPECT_EQ(events, expected);
}

// Codes above 127 may turn negative as char; keyAll casts them back to an unsigned byte, so 200
// still reaches the keyer as 200.
TEST(KeyerTest, KeyCodesOutsideTheTableDoNothing) {
  for (int key_code : {27, 8, 3, 0, 127, 128, 200, 249, 255, 10, 1, 26, 28, 33, 34, 64, 91, 126}) {
    Events events = keyAll(std::string(1, static_cast<char>(key_code)));
    EXPECT_EQ(events, Events{"0 return"}) << "key code " << key_code;
  }
}

TEST(KeyerTest, ToneEdgesStampedOnTheTimeline) {
  Rig rig;
  morse::Keyer keyer(rig.console);
  keyer.key('a');
  std::vector<testing_support::HeardEdge> expected = {
      {true, 750, 0}, {false, 0, 150}, {true, 750, 300}, {false, 0, 750}};
  EXPECT_EQ(rig.speaker.edges, expected);
}

// After 52 cells, three zeros fill up to column 76. The fourth has room for "0 --" there and
// continues with "--- " on the next row, leaving the cursor in column 4.
TEST(KeyerTest, DisplayFormWrapsAtTheRightEdge) {
  Rig rig;
  morse::Keyer keyer(rig.console);
  for (int i = 0; i < 13; ++i) keyer.key('T');  // "T - " is four cells: 52 cells
  for (int i = 0; i < 4; ++i) keyer.key('0');   // "0 ----- " is eight cells: 32 more
  EXPECT_EQ(testing_support::rowText(rig.screen, 0).substr(76), "0 --");
  EXPECT_EQ(testing_support::rowText(rig.screen, 1).substr(0, 5), "---  ");
  EXPECT_EQ(rig.screen.cursorRow(), 1);
  EXPECT_EQ(rig.screen.cursorColumn(), 4);
}

}  // namespace
