// Ctrl-Break and the signals from outside, in a real terminal: Ctrl-\ and
// SIGINT end the program with "^C" and 255, SIGTERM and SIGHUP end it at
// once by that signal with the terminal given back, and a terminal that goes
// away under the program ends it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness/program_process.h"
#include "e2e/harness/screen_check.h"
#include "e2e/harness/tmux_session.h"

namespace e2e {
namespace {

constexpr const char* kPracticeHeader = "Press Esc to quit.";
constexpr int kKeyedRow = 5;

// A session at the practice screen (the title left with a key that keys
// nothing), with the program's process id.
struct Practice {
  explicit Practice(const std::string& prelude = "")
      : session({.command = commandNotingPid(prelude), .capture_stderr = true}) {}

  bool start() {
    if (!session.waitForTitle()) return false;
    std::optional<pid_t> noted = notedPid(session);
    if (!noted) return false;
    pid = *noted;
    session.sendText("!");
    return session.waitForText(kPracticeHeader);
  }
  std::string line(int row) {
    std::vector<std::string> lines = session.screenLines();
    return row < static_cast<int>(lines.size()) ? lines[row] : "";
  }

  TmuxSession session;
  pid_t pid = 0;
};

TEST(SignalsE2eTest, CtrlBackslashAndSigintShowCaretCAndEndWith255) {
  for (bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGINT" : "Ctrl-\\");
    Practice practice;
    ASSERT_TRUE(practice.start()) << practice.session.screenText();
    if (by_signal) {
      ASSERT_EQ(kill(practice.pid, SIGINT), 0);
    } else {
      practice.session.sendBytes({0x1c});
    }
    ASSERT_TRUE(practice.session.waitForExit()) << practice.session.screenText();
    EXPECT_EQ(practice.session.exitStatus(), 255);
    EXPECT_EQ(practice.line(kKeyedRow), "^C") << practice.session.screenText();
  }
}

// The break is noted while the program is busy keying, and acted on once
// the character is done: 0 is shown first, so the break ends the program at
// the next key read, after the whole display form.
TEST(SignalsE2eTest, CtrlBackslashWhileKeyingEndsAfterTheCharacter) {
  Practice practice;
  ASSERT_TRUE(practice.start()) << practice.session.screenText();
  practice.session.sendText("0");
  ASSERT_TRUE(practice.session.waitFor([&] { return practice.line(kKeyedRow) == "0 -----"; }));
  practice.session.sendBytes({0x1c});
  ASSERT_TRUE(practice.session.waitForExit()) << practice.session.screenText();
  EXPECT_EQ(practice.session.exitStatus(), 255);
  EXPECT_EQ(practice.line(kKeyedRow), "0 ----- ^C") << practice.session.screenText();
}

// Two zeros (each shown first, 3.3 s long) typed together, and Ctrl-\ aimed
// at the last 0.2 s of the first one's closing gap, where the program has
// already begun keying the second ahead of the clock. Whenever the break
// lands, the program ends after whole characters, and what it showed stays:
// every row seen on the way is the start of the last one, so nothing shown
// was taken back. (Which of the two endings comes depends on when the break
// lands; the rule between them is tested on the virtual clock.)
TEST(SignalsE2eTest, CtrlBackslashAsTheNextKeyIsKeyedAheadEndsAfterWholeCharacters) {
  Practice practice;
  ASSERT_TRUE(practice.start()) << practice.session.screenText();
  practice.session.sendText("00");
  ASSERT_TRUE(practice.session.waitFor([&] { return practice.line(kKeyedRow) == "0 -----"; }));
  const auto first_seen = std::chrono::steady_clock::now();
  std::this_thread::sleep_until(first_seen + std::chrono::milliseconds(3200));
  practice.session.sendBytes({0x1c});
  std::vector<std::string> seen;
  ASSERT_TRUE(practice.session.waitFor([&] {
    seen.push_back(practice.line(kKeyedRow));
    return seen.back().find("^C") != std::string::npos;
  })) << practice.session.screenText();
  ASSERT_TRUE(practice.session.waitForExit()) << practice.session.screenText();
  EXPECT_EQ(practice.session.exitStatus(), 255);
  const std::string last = practice.line(kKeyedRow);
  EXPECT_TRUE(last == "0 ----- ^C" || last == "0 ----- 0 ----- ^C") << last;
  for (const std::string& row : seen) {
    EXPECT_EQ(last.compare(0, row.size(), row), 0)
        << "seen \"" << row << "\", then \"" << last << "\"";
  }
}

// SIGTERM and SIGHUP, sent while a character is being keyed, end the
// program at once; the shell sees the signal in the exit status and the
// terminal has its line mode and echo back.
TEST(SignalsE2eTest, SigtermAndSighupEndAtOnceByThatSignalAndGiveTheTerminalBack) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number == SIGTERM ? "SIGTERM" : "SIGHUP");
    Practice practice;
    ASSERT_TRUE(practice.start()) << practice.session.screenText();
    ASSERT_FALSE(modeSet(practice.session.sttySettings(), "icanon"));
    practice.session.sendText("0");
    ASSERT_TRUE(practice.session.waitFor([&] { return practice.line(kKeyedRow) == "0 -----"; }));
    ASSERT_EQ(kill(practice.pid, signal_number), 0);
    ASSERT_TRUE(practice.session.waitForExit()) << practice.session.screenText();
    EXPECT_EQ(practice.session.exitStatus(), 128 + signal_number);
    std::string modes = practice.session.sttySettings();
    for (const char* mode : {"icanon", "echo", "isig"}) {
      EXPECT_TRUE(modeSet(modes, mode)) << mode << " in\n" << modes;
    }
  }
}

// Closing the pane takes the terminal away: the program ends, whether by
// the SIGHUP that comes with it or, with SIGHUP ignored (nohup), by reading
// the end of its input.
TEST(SignalsE2eTest, PaneClosedUnderTheProgramEndsIt) {
  for (const char* prelude : {"", "trap '' HUP"}) {
    SCOPED_TRACE(*prelude ? prelude : "SIGHUP");
    Practice practice(prelude);
    ASSERT_TRUE(practice.start()) << practice.session.screenText();
    practice.session.tmux({"kill-pane", "-t", "t"});
    EXPECT_TRUE(practice.session.waitFor([&] { return processEnded(practice.pid); }))
        << "state " << processState(practice.pid);
  }
}

}  // namespace
}  // namespace e2e
