#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "console/clock.h"
#include "console/keys/queued_keyboard.h"
#include "console/terminal/input/key_decoder.h"
#include "console/terminal/process/signals.h"
#include "console/terminal/tty/terminal.h"

namespace console {

/// The keyboard of the real terminal. A thread of its own reads the
/// terminal's bytes as they arrive, decodes them into PC key codes and queues
/// them; Ctrl-\ (the terminal's stand-in for Ctrl-Break) is noted the
/// moment it arrives, whatever the main thread is doing. The thread also
/// takes the process's signals (see ProcessSignals) and hands each to the
/// wiring's answer (SignalPolicy), noting a break where it says so (SIGINT)
/// the same way. When the terminal goes away
/// (end of input, a read error) read() reports the end and the thread stops
/// reading. The thread sleeps in poll() while nothing happens; it wakes on
/// a timer only while a lone Esc waits to be told from a sequence.
class TtyKeyboard final : public QueuedKeyboard {
 public:
  /// The answer to a signal, run on the keyboard's thread for each one it
  /// takes; true when the signal is Ctrl-Break, which the keyboard then
  /// notes as it does Ctrl-\.
  using SignalAnswer = std::function<bool(int signal_number)>;

  TtyKeyboard(Terminal& terminal, SignalAnswer answer_signal)
      : TtyKeyboard(terminal.inputFd(), terminal.name(), std::move(answer_signal)) {}
  /// Reads `input_fd` (not owned; already in raw mode), whose keys are those
  /// of the terminal type `terminal_name`.
  TtyKeyboard(int input_fd, const std::string& terminal_name, SignalAnswer answer_signal);
  ~TtyKeyboard() override;

  void waitForKey() override { awaitKey(); }
  void sleepUntilOrBreak(TimePoint deadline) override { awaitBreakUntil(deadline); }

 private:
  void run();
  void readInput();
  void enqueue(const std::vector<KeyEvent>& events);
  void noteHangUp();

  const int input_fd_;
  SignalAnswer answer_signal_;
  KeyDecoder decoder_;
  ProcessSignals signals_;
  int stop_fd_ = -1;
  bool reading_ = true;  // keyboard thread only

  // Ctrl-Break's moment is on the steady clock, the program's. Codes past
  // the queue's cap are dropped; input is still read, so Ctrl-\ keeps
  // working.
  SteadyClock clock_;

  std::thread thread_;
};

}  // namespace console
