#pragma once

#include <termios.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "console/keyboard.h"
#include "console/terminal/input/key_decoder.h"
#include "console/terminal/process/signals.h"
#include "console/terminal/tty/terminal.h"

namespace console {

/// The keyboard of the real terminal. A thread of its own reads the
/// terminal's bytes as they arrive, decodes them into PC key codes and queues
/// them; Ctrl-\ (the terminal's stand-in for Ctrl-Break) and SIGINT are
/// noted the moment they arrive, whatever the main thread is doing. The
/// thread also answers the process's signals (see ProcessSignals): SIGTERM,
/// SIGHUP and SIGQUIT end the program at once. When the terminal goes away
/// (end of input, a read error) read() reports the end and the thread stops
/// reading. The thread sleeps in poll() while nothing happens; it wakes on
/// a timer only while a lone Esc waits to be told from a sequence.
class TtyKeyboard final : public Keyboard {
 public:
  /// `on_redraw` runs on the keyboard's thread when the window changes size,
  /// and when the program is continued after being stopped (SIGCONT): then
  /// the terminal's modes as they were when the keyboard started are put
  /// back first, since the shell may have changed them meanwhile.
  TtyKeyboard(Terminal& terminal, std::function<void()> on_redraw)
      : TtyKeyboard(terminal.inputFd(), terminal.name(), std::move(on_redraw)) {}
  /// Reads `input_fd` (not owned; already in raw mode), whose keys are those
  /// of the terminal type `terminal_name`.
  TtyKeyboard(int input_fd, const std::string& terminal_name, std::function<void()> on_redraw);
  ~TtyKeyboard() override;

  KeyEvent read() override;
  bool keyWaiting() override;
  void waitForKey() override;
  std::optional<TimePoint> breakPressedAt() override;
  void sleepUntilOrBreak(TimePoint deadline) override;
  void discardQueued() override;

  /// Codes queued beyond this many are dropped (keying them would take
  /// weeks); input is still read, so Ctrl-\ keeps working.
  static constexpr std::size_t kMaxQueued = std::size_t{1} << 20;

 private:
  void run();
  void readInput();
  void answer(int signal_number);
  void enqueue(const std::vector<KeyEvent>& events);
  void noteHangUp();
  bool readyLocked() const { return break_at_ || hung_up_ || !queue_.empty(); }

  const int input_fd_;
  // The terminal's modes (raw) when the keyboard started, if it has any.
  std::optional<termios> modes_;
  std::function<void()> on_redraw_;
  KeyDecoder decoder_;
  ProcessSignals signals_;
  int stop_fd_ = -1;
  bool reading_ = true;  // keyboard thread only

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::uint8_t> queue_;
  // When Ctrl-Break was pressed, on the steady clock, the program's.
  std::optional<TimePoint> break_at_;
  bool hung_up_ = false;

  std::thread thread_;
};

}  // namespace console
