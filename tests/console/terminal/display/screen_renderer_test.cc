/*
 * Checks the exact bytes that the renderer returns for a frame. A test draws on a Screen, asks for
 * a frame through Rig, and compares the string with one put together from the escape sequences
 * below. Each frame is the difference from the one before: the renderer remembers the cells,
 * colours and cursor it left on the terminal, so the number and order of frame() calls in a test
 * decide what the next one returns. Some tests blank or switch off a terminal capability first, to
 * see what the renderer falls back on.
 */
#include "console/terminal/display/screen_renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "console/terminal/tty/terminal_capabilities.h"

namespace console {
namespace {

// The escape sequences of an xterm-like terminal, as terminfo spells them and
// as they come out.
const std::string kClear = "\033[H\033[2J";
const std::string kCursorVisible = "\033[?25h";
const std::string kSgr0 = "\033[m";
const std::string kOrigPair = "\033[39;49m";
const std::string kReset = kSgr0 + kOrigPair;
const std::string kBold = "\033[1m";
const std::string kBlink = "\033[5m";
const std::string kAutoMarginsOff = "\033[?7l";
const std::string kAutoMarginsOn = "\033[?7h";
const std::string kDot = "\xe2\x88\x99";  // U+2219

// Cursor to row and column, counted from 1 as the terminal counts them.
std::string cup(int row, int column) {
  // The capability string below starts its parameters with %i, which adds 1 to both, so cup(25, 1)
  // matches a zero-based row 24, column 0.
  return "\033[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}
// Same body as bg: only the number tells them apart, 30 to 37 and 90 to 97 for text, 40 to 47 for
// backgrounds.
std::string fg(int code) { return "\033[" + std::to_string(code) + "m"; }
std::string bg(int code) { return "\033[" + std::to_string(code) + "m"; }

TerminalCapabilities xterm(int colours = 256) {
  TerminalCapabilities c;
  c.clear_screen = kClear;
  c.cursor_address = "\033[%i%p1%d;%p2%dH";
  c.cursor_normal = kCursorVisible;
  c.exit_attributes = kSgr0;
  c.orig_pair = kOrigPair;
  // Colours below 8 come out as 3n, those from 8 to 15 as 9(n-8), the rest as 38;5;n: 3 gives 33
  // and 11 gives 93.
  c.set_foreground = "\033[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  c.set_background = "\033[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
  c.enter_bold = kBold;
  c.enter_blink = kBlink;
  c.scroll_forward = "\n";
  c.auto_margins_off = kAutoMarginsOff;
  c.auto_margins_on = kAutoMarginsOn;
  c.colours = colours;
  c.auto_margins = true;
  // With this glitch the cursor waits at the right margin after column 80 is written, so filling
  // the last cell does not scroll by itself.
  c.eat_newline_glitch = true;
  c.back_colour_erase = true;
  c.utf8 = true;
  return c;
}

// A renderer that has drawn its first, empty frame, as the program's first
// clear screen leaves it.
struct Rig {
  explicit Rig(TerminalCapabilities capabilities = xterm(), int rows = 25)
      : renderer(std::move(capabilities)), screen(rows), rows(rows) {
    first_frame = renderer.render(screen, rows, 80);
  }
  // Uses the members rows and columns, so a test can resize the terminal between frames while the
  // Screen keeps its own number of rows.
  std::string frame() { return renderer.render(screen, rows, columns); }

  ScreenRenderer renderer;
  Screen screen;
  int rows;
  int columns = 80;
  std::string first_frame;
};

TEST(ScreenRendererTest, FirstFrameClearsTheTerminalInItsOwnColours) {
  Rig rig;
  EXPECT_EQ(rig.first_frame, kCursorVisible + kReset + kClear);
  EXPECT_EQ(rig.frame(), "");
}

TEST(ScreenRendererTest, DrawsOnlyTheCellsThatChangedAndPutsTheCursorAtTheScreens) {
  Rig rig;
  rig.screen.setBackgroundColour(kBlack);
  rig.screen.setTextColour(kCyan);
  rig.screen.write("Hi");
  EXPECT_EQ(rig.frame(), fg(36) + bg(40) + "Hi");
  rig.screen.lineEnd();
  rig.screen.write("  x");
  // Two blanks and an x on row 2; the cursor follows the text.
  EXPECT_EQ(rig.frame(), cup(2, 1) + "  x");
  // Moving to a new line changes no cell, so only a cursor move is expected.
  rig.screen.lineEnd();
  EXPECT_EQ(rig.frame(), cup(3, 1));
}

TEST(ScreenRendererTest, MapsPcColoursToTheTerminalsAndBrightToBoldOnEightColours) {
  const struct {
    int pc;
    std::string sixteen;  // on a terminal of 256 colours
    std::string eight;    // on a terminal of 8
  } cases[] = {
      {kBlack, fg(30), fg(30)},
      {kBlue, fg(34), fg(34)},
      {kGreen, fg(32), fg(32)},
      {kCyan, fg(36), fg(36)},
      {kRed, fg(31), fg(31)},
      {kMagenta, fg(35), fg(35)},
      {kBrown, fg(33), fg(33)},
      {kLightGrey, fg(37), fg(37)},
      {kDarkGrey, fg(90), kBold + fg(30)},
      {kLightBlue, fg(94), kBold + fg(34)},
      {kLightRed, fg(91), kBold + fg(31)},
      {kYellow, fg(93), kBold + fg(33)},
      {kWhite, fg(97), kBold + fg(37)},
  };
  for (const auto& c : cases) {
    for (int colours : {256, 8}) {
      Rig rig(xterm(colours));
      rig.screen.setTextColour(c.pc);
      rig.screen.write("x");
      EXPECT_EQ(rig.frame(), (colours == 8 ? c.eight : c.sixteen) + "x")
          << "PC colour " << c.pc << " on " << colours << " colours";
    }
  }
  for (int pc = 0; pc < 8; ++pc) {
    // PC colours count blue as 1 and red as 4, ANSI the other way round, so the table swaps the
    // lowest and highest bits: 1 becomes 4 and 3 becomes 6, while 0, 2, 5 and 7 stay.
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    Rig rig;
    rig.screen.setBackgroundColour(pc);
    rig.screen.write("x");
    EXPECT_EQ(rig.frame(), bg(40 + kAnsi[pc]) + "x") << "PC background " << pc;
  }
}

TEST(ScreenRendererTest, BlinksWhereTheTerminalCanAndDropsAttributesByResetting) {
  Rig rig;
  rig.screen.setTextColour(142);  // yellow, blinking
  rig.screen.write("*");
  rig.screen.setTextColour(kYellow);
  rig.screen.write("P");
  // Ending the blink takes a full reset, which drops the colour as well, so the yellow has to be
  // sent a second time before the P.
  EXPECT_EQ(rig.frame(), kBlink + fg(93) + "*" + kReset + fg(93) + "P");

  TerminalCapabilities no_blink = xterm();
  no_blink.enter_blink.clear();
  Rig plain(no_blink);
  plain.screen.setTextColour(142);
  plain.screen.write("*");
  EXPECT_EQ(plain.frame(), fg(93) + "*");
}

TEST(ScreenRendererTest, ScrollsTheTerminalSoThatItsScrollbackGetsTheLines) {
  for (int terminal_rows : {25, 30}) {
    Rig rig(xterm(), 25);
    rig.rows = terminal_rows;
    // Takes up whatever the change of size causes, so that it cannot show up in the frame compared
    // below.
    rig.frame();
    rig.screen.write("top line");
    // From the first row, 24 line ends reach row 25 without scrolling; the next one, after this
    // text is drawn, is the first to scroll.
    for (int row = 1; row < 25; ++row) rig.screen.lineEnd();
    rig.screen.write("bottom");
    rig.frame();
    rig.screen.lineEnd();  // scrolls one row
    // From the terminal's bottom row, one line feed; the moved text is not
    // drawn again, only the new bottom row in the Screen's colours (the
    // default here, so nothing) and the cursor.
    EXPECT_EQ(rig.frame(), kReset + cup(terminal_rows, 1) + "\n" + cup(25, 1))
        << terminal_rows << " rows";
  }
}

TEST(ScreenRendererTest, ClearsInColourWithOneSequenceWhereTheTerminalErasesInColour) {
  Rig rig;
  rig.screen.setBackgroundColour(kBlack);
  rig.screen.setTextColour(kYellow);
  rig.screen.clear();
  // The colours must come before the clear, because the terminal erases with the background that
  // is current at that moment.
  EXPECT_EQ(rig.frame(), fg(93) + bg(40) + kClear);

  TerminalCapabilities no_bce = xterm();
  no_bce.back_colour_erase = false;
  Rig plain(no_bce);
  plain.screen.setBackgroundColour(kBlack);
  plain.screen.clear();
  std::string frame = plain.frame();
  EXPECT_EQ(frame.find(kClear), std::string::npos);
  // bg(40) is 5 bytes long, so this prefix is the colour followed by the 80 blanks of the first
  // row.
  EXPECT_EQ(frame.substr(0, 5 + 80), bg(40) + std::string(80, ' '));
}

TEST(ScreenRendererTest, TheBottomRightCellNeverScrollsTheTerminal) {
  // After a scroll the new bottom row is blank in black, drawn to its end.
  const std::string row = kReset + cup(25, 1) + "\n" + cup(25, 1) + bg(40) + std::string(79, ' ');
  const struct {
    bool eat_newline_glitch;
    bool has_margin_switch;
    std::string expected;
  } cases[] = {
      {true, true, row + " " + cup(25, 1)},
      {false, true, row + kAutoMarginsOff + " " + kAutoMarginsOn + cup(25, 1)},
      {false, false, row + cup(25, 1)},  // left undrawn rather than scroll
  };
  for (const auto& c : cases) {
    TerminalCapabilities capabilities = xterm();
    capabilities.eat_newline_glitch = c.eat_newline_glitch;
    // Without the sequence that turns margins off the renderer must do without the switch, even
    // though the one that turns them on is still there.
    if (!c.has_margin_switch) capabilities.auto_margins_off.clear();
    Rig rig(capabilities);
    rig.screen.setBackgroundColour(kBlack);
    // The first 24 line ends reach the bottom row and the 25th scrolls once, which brings in the
    // black row.
    for (int row = 0; row < 25; ++row) rig.screen.lineEnd();
    EXPECT_EQ(rig.frame(), c.expected)
        << "xenl " << c.eat_newline_glitch << ", rmam " << c.has_margin_switch;
  }
}

TEST(ScreenRendererTest, CharactersFollowTheLocaleAndControlBytesNeverGoOutRaw) {
  Rig utf8;
  utf8.screen.write("a\xf9-\x07");
  EXPECT_EQ(utf8.frame(), "a" + kDot + "-\xe2\x80\xa2");

  TerminalCapabilities ascii_terminal = xterm();
  ascii_terminal.utf8 = false;
  Rig ascii(ascii_terminal);
  // 256 characters fill three rows of 80 and 16 cells of a fourth, so nothing scrolls and no line
  // feed is expected in the frame.
  for (int byte = 0; byte < 256; ++byte) ascii.screen.put(static_cast<std::uint8_t>(byte));
  std::string frame = ascii.frame();
  for (char c : frame) {
    unsigned char byte = static_cast<unsigned char>(c);
    // 0x1B has to pass because the renderer's own sequences begin with it.
    EXPECT_TRUE(byte == 0x1B || (byte >= 32 && byte <= 126)) << "byte " << int(byte);
  }
  EXPECT_NE(frame.find("}~^C"), std::string::npos);  // 125 to 128 as ASCII
}

TEST(ScreenRendererTest, ATooSmallTerminalGetsANoticeUntilTheScreenFits) {
  Rig rig;
  rig.screen.setBackgroundColour(kBlack);
  rig.screen.write("KEYWARBLER");
  rig.rows = 20;
  rig.columns = 60;
  std::string notice = rig.frame();
  EXPECT_NE(notice.find(kClear), std::string::npos);
  EXPECT_NE(notice.find("80 columns by 25 rows"), std::string::npos) << notice;
  EXPECT_NE(notice.find("It is 60 by 20 now."), std::string::npos) << notice;
  EXPECT_EQ(notice.find("KEYWARBLER"), std::string::npos);
  // The notice counts as drawn: at an unchanged size it is not sent again.
  EXPECT_EQ(rig.frame(), "");
  rig.rows = 25;
  rig.columns = 80;
  // Back at a fitting size, the frame starts from a cleared terminal and brings back the text
  // written before the notice.
  EXPECT_EQ(rig.frame(), kReset + kClear + bg(40) + "KEYWARBLER");
}

TEST(ScreenRendererTest, FinishLeavesTheCursorAtTheScreensCursorWithAttributesOff) {
  Rig rig;
  rig.screen.setTextColour(kLightBlue);
  for (int row = 0; row < 15; ++row) rig.screen.lineEnd();
  rig.frame();
  // 15 line ends from row 1 lead to row 16. The reset is expected although no character was
  // written in the light blue.
  EXPECT_EQ(rig.renderer.finish(rig.screen), kReset + cup(16, 1) + kCursorVisible);
}

TEST(ScreenRendererTest, InvalidateDrawsEverythingAgain) {
  Rig rig;
  rig.screen.write("abc");
  rig.frame();
  rig.renderer.invalidate();
  // The unchanged text is sent again after a reset and a clear, as in a first frame but without
  // making the cursor visible again.
  EXPECT_EQ(rig.frame(), kReset + kClear + "abc");
}

}  // namespace
}  // namespace console
