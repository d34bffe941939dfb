/*
 * Loads terminal descriptions by name, reads capabilities from the loaded entry, and checks how
 * parameter strings expand into the bytes a terminal receives.
 */
#include "console/terminal/tty/terminal_capabilities.h"

#include <gtest/gtest.h>

#include "console/terminal/tty/terminfo.h"

namespace console {
namespace {

// The capabilities as read from the terminfo database for the terminals the
// program is tried on.
TEST(TerminalCapabilitiesTest, ReadsTheEntriesThatDecideHowColoursAndMarginsWork) {
  const struct {
    const char* name;
    int colours;
    bool bce;
  } cases[] = {{"xterm-256color", 256, true},
               {"tmux-256color", 256, false},
               {"screen", 8, false},
               {"linux", 8, true}};
  for (const auto& c : cases) {
    // The load comes first because fromTerminfo() is given no terminal name; a failed load ends
    // the test before the capabilities are read.
    ASSERT_EQ(terminfo::load(c.name, -1), terminfo::LoadResult::kLoaded) << c.name;
    TerminalCapabilities capabilities = TerminalCapabilities::fromTerminfo(true);
    EXPECT_EQ(capabilities.colours, c.colours) << c.name;
    EXPECT_EQ(capabilities.back_colour_erase, c.bce) << c.name;
    EXPECT_TRUE(capabilities.auto_margins && capabilities.eat_newline_glitch) << c.name;
    // Row and column count from 0 here but from 1 in the sequence, so 15, 0 becomes 16;1.
    EXPECT_EQ(terminfo::expand(capabilities.cursor_address, 15, 0), "\033[16;1H") << c.name;
  }
  EXPECT_EQ(terminfo::load("unknown-xyz", -1), terminfo::LoadResult::kUnknownTerminal);
}

TEST(TerminfoTest, ExpandsParametersAndDropsPadding) {
  // %i adds one to both parameters, turning 0, 79 into 1;80, and the $<5> delay leaves no bytes
  // behind.
  EXPECT_EQ(terminfo::expand("\033[%i%p1%d;%p2%dH$<5>", 0, 79), "\033[1;80H");
  EXPECT_EQ(terminfo::expand("\033[H\033[2J$<50/>"), "\033[H\033[2J");
  EXPECT_EQ(terminfo::expand("\033[3%p1%dm", 6), "\033[36m");
  EXPECT_EQ(terminfo::expand("", 1, 2), "");
}

}  // namespace
}  // namespace console
