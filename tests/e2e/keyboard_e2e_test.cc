// Keys as a learner presses them in a real terminal: keys without a
// character code key the letter or mark of their scan code, and Ctrl-Z is an
// ordinary key that neither keys anything nor stops the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "e2e/harness/program_process.h"
#include "e2e/harness/screen_check.h"
#include "e2e/harness/tmux_session.h"

namespace e2e {
namespace {

constexpr const char* kPracticeHeader = "Press Esc to quit.";
// The row where keyed text starts.
constexpr int kKeyedRow = 5;

std::string dots(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += kDotGlyph;
  return text;
}

bool keyedRowIs(TmuxSession& session, const std::string& text) {
  return session.waitFor([&] {
    std::vector<std::string> lines = session.screenLines();
    return lines.size() > kKeyedRow && lines[kKeyedRow] == text;
  });
}

// Up (scan code 72) keys H and F7 (65) keys A, whatever TERM says, since
// the decoder reads the sequences that the terminal really sends.
TEST(KeyboardE2eTest, CursorAndFunctionKeysKeyTheLetterOfTheirScanCode) {
  for (const char* terminal : {"tmux-256color", "xterm-256color", "screen", "linux"}) {
    SCOPED_TRACE(terminal);
    TmuxSession session({.environment = {{"TERM", terminal}}, .capture_stderr = true});
    ASSERT_TRUE(session.waitForTitle()) << session.screenText();
    session.sendKeys({"Up", "F7"});
    EXPECT_TRUE(keyedRowIs(session, "H " + dots(4) + " A " + kDotGlyph + "-"))
        << session.screenText();
  }
}

// F1 (scan code 59) keys the semicolon, Alt+Z (44) the comma and Alt+D (32)
// acts as the space key; the key that left the title screen is keyed first.
TEST(KeyboardE2eTest, FunctionAndAltKeysKeyPunctuationAndSpace) {
  TmuxSession session({.capture_stderr = true});
  ASSERT_TRUE(session.waitForTitle()) << session.screenText();
  session.sendKeys({"F1", "M-z", "M-d", "E"});
  std::string semicolon = "; -" + kDotGlyph + "-" + kDotGlyph + "-" + kDotGlyph + " ";
  std::string comma = ", --" + dots(2) + "-- ";
  EXPECT_TRUE(keyedRowIs(session, semicolon + comma + "     E " + kDotGlyph))
      << session.screenText();
}

// Ctrl-Z arrives as key code 26, which keys nothing; SIGTSTP from outside
// does not stop the program either, so it never sits stopped in raw mode.
TEST(KeyboardE2eTest, CtrlZAndSigtstpNeitherKeyNorSuspend) {
  TmuxSession session({.command = commandNotingPid(), .capture_stderr = true});
  ASSERT_TRUE(session.waitForTitle()) << session.screenText();
  std::optional<pid_t> pid = notedPid(session);
  ASSERT_TRUE(pid);
  session.sendText("!");
  ASSERT_TRUE(session.waitForText(kPracticeHeader)) << session.screenText();

  session.sendKeys({"C-z"});
  ASSERT_EQ(kill(*pid, SIGTSTP), 0);
  session.sendText("E");
  EXPECT_TRUE(keyedRowIs(session, "E " + kDotGlyph)) << session.screenText();
  EXPECT_NE(processState(*pid), 'T');
  EXPECT_FALSE(session.exitStatus().has_value());
}

}  // namespace
}  // namespace e2e
