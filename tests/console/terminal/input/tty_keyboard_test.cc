#include "console/terminal/input/tty_keyboard.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/terminal/signal_policy.h"

namespace {

using console::KeyEvent;
using console::TtyKeyboard;
using namespace std::chrono_literals;

// A pseudo-terminal in raw mode: the test types into the master side, the
// keyboard reads the slave side as it would the real terminal.
class Pty {
 public:
  Pty() {
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios modes{};
    tcgetattr(slave_, &modes);
    cfmakeraw(&modes);
    tcsetattr(slave_, TCSANOW, &modes);
  }
  ~Pty() {
    closeMaster();
    close(slave_);
  }
  void type(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
  }
  void closeMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  int slave() const { return slave_; }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Polls `condition` every millisecond for up to five seconds.
template <typename Condition>
bool eventually(Condition condition) {
  auto give_up = std::chrono::steady_clock::now() + 5s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class TtyKeyboardTest : public ::testing::Test {
 protected:
  // The next event, read only once one is waiting so that a fault fails the
  // test instead of hanging it.
  KeyEvent next() {
    EXPECT_TRUE(eventually([&] { return keyboard.keyWaiting(); })) << "no key came";
    if (!keyboard.keyWaiting()) return {KeyEvent::Kind::kHangUp, 0};
    return keyboard.read();
  }
  std::vector<int> nextCodes(std::size_t count) {
    std::vector<int> codes;
    for (std::size_t i = 0; i < count; ++i) {
      KeyEvent event = next();
      if (event.kind != KeyEvent::Kind::kCode) break;
      codes.push_back(event.code);
    }
    return codes;
  }

  Pty pty;
  std::atomic<int> resizes{0};
  std::atomic<std::thread::id> resize_thread{};
  // The program's own answer to signals, as the wiring hands it over.
  console::SignalPolicy signal_policy{pty.slave(), [this] {
                                        resize_thread = std::this_thread::get_id();
                                        ++resizes;
                                      }};
  TtyKeyboard keyboard{pty.slave(), "xterm-256color",
                       [this](int signal_number) { return signal_policy.answer(signal_number); }};
};

TEST_F(TtyKeyboardTest, TypeAheadIsReadInOrderWithScanCodes) {
  pty.type("bcd\x1b[A\x1bOP");
  EXPECT_EQ(nextCodes(7), (std::vector<int>{'b', 'c', 'd', 0, 72, 0, 59}));
  EXPECT_FALSE(keyboard.keyWaiting());
}

TEST_F(TtyKeyboardTest, LoneEscCountsOnceTheWaitTimeHasPassed) {
  pty.type("\x1b");
  EXPECT_EQ(nextCodes(1), std::vector<int>{27});
}

TEST_F(TtyKeyboardTest, CtrlBackslashIsNotedWhileNobodyReadsAndComesFirst) {
  pty.type(
      "ab\x1c"
      "c");
  ASSERT_TRUE(eventually([&] { return keyboard.breakPending(); }));
  EXPECT_TRUE(keyboard.keyWaiting());
  EXPECT_EQ(keyboard.read().kind, KeyEvent::Kind::kBreak);
  keyboard.discardQueued();
  EXPECT_TRUE(keyboard.breakPending()) << "the break outlives the queue";
}

// A sleep of the program wakes on Ctrl-\, which is noted with the moment
// the keyboard's thread took it.
TEST_F(TtyKeyboardTest, CtrlBackslashWakesASleepAndIsNotedWithItsMoment) {
  const auto typed_from = std::chrono::steady_clock::now();
  std::thread typist([&] {
    std::this_thread::sleep_for(20ms);
    pty.type("\x1c");
  });
  const auto deadline = typed_from + 60s;
  keyboard.sleepUntilOrBreak(deadline);
  const auto woken = std::chrono::steady_clock::now();
  typist.join();
  EXPECT_LT(woken, deadline);
  ASSERT_TRUE(keyboard.breakPressedAt());
  EXPECT_GE(*keyboard.breakPressedAt(), typed_from + 20ms);
  EXPECT_LE(*keyboard.breakPressedAt(), woken);
  keyboard.sleepUntilOrBreak(deadline);  // at once: the break is pending
}

TEST_F(TtyKeyboardTest, SigintIsABreak) {
  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  ASSERT_TRUE(eventually([&] { return keyboard.breakPending(); }));
  EXPECT_EQ(keyboard.read().kind, KeyEvent::Kind::kBreak);
}

TEST_F(TtyKeyboardTest, CtrlCAndCtrlZAreOrdinaryKeys) {
  pty.type("\x03\x1a");
  EXPECT_EQ(nextCodes(2), (std::vector<int>{3, 26}));
  EXPECT_FALSE(keyboard.breakPending());
}

TEST_F(TtyKeyboardTest, ClosedTerminalIsTheEndOfInput) {
  pty.type("x");
  EXPECT_EQ(nextCodes(1), std::vector<int>{'x'});
  pty.closeMaster();
  EXPECT_EQ(next().kind, KeyEvent::Kind::kHangUp);
  EXPECT_EQ(keyboard.read().kind, KeyEvent::Kind::kHangUp) << "and stays so";
}

TEST_F(TtyKeyboardTest, WindowChangeRunsTheCallbackOnTheKeyboardThread) {
  ASSERT_EQ(kill(getpid(), SIGWINCH), 0);
  ASSERT_TRUE(eventually([&] { return resizes.load() == 1; }));
  EXPECT_NE(resize_thread.load(), std::this_thread::get_id());
}

// After a stop the shell may have put the terminal back into line mode;
// SIGCONT puts the program's raw mode back before the screen is redrawn.
TEST_F(TtyKeyboardTest, ContinuingAfterAStopPutsRawModeBack) {
  termios modes{};
  tcgetattr(pty.slave(), &modes);
  modes.c_lflag |= ICANON | ECHO | ISIG;
  tcsetattr(pty.slave(), TCSANOW, &modes);
  ASSERT_EQ(kill(getpid(), SIGCONT), 0);
  ASSERT_TRUE(eventually([&] { return resizes.load() == 1; }));
  tcgetattr(pty.slave(), &modes);
  EXPECT_EQ(modes.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

TEST_F(TtyKeyboardTest, LongPasteKeysEveryCharacterInOrder) {
  std::string paste;
  for (int i = 0; i < 100000; ++i) paste += static_cast<char>('!' + i % 94);
  std::thread typist([&] { pty.type(paste); });
  std::vector<int> codes = nextCodes(paste.size());
  typist.join();
  ASSERT_EQ(codes.size(), paste.size());
  for (std::size_t i = 0; i < paste.size(); ++i) {
    ASSERT_EQ(codes[i], paste[i]) << "at " << i;
  }
}

}  // namespace
