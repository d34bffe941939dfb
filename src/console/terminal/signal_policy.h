#pragma once

#include <termios.h>

#include <functional>
#include <optional>

namespace console {

/// The program's answer to the signals that ProcessSignals routes to the
/// keyboard's thread, which the wiring hands to TtyKeyboard: SIGINT is
/// Ctrl-Break; SIGWINCH redraws the screen; SIGCONT, the program continued
/// after a stop, first puts back the terminal's modes as they were when the
/// policy was made, since the shell may have changed them meanwhile, then
/// redraws; SIGTERM, SIGHUP and SIGQUIT end the program at once by that
/// signal (endBySignal).
class SignalPolicy {
 public:
  /// `input_fd` is the terminal, already in the program's modes; `redraw`
  /// runs on the keyboard's thread.
  SignalPolicy(int input_fd, std::function<void()> redraw);

  /// Acts on `signal_number`; true when it is Ctrl-Break, for the keyboard
  /// to note.
  bool answer(int signal_number) const;

 private:
  const int input_fd_;
  // The terminal's modes (raw) when the program took it, if it has any.
  std::optional<termios> modes_;
  std::function<void()> redraw_;
};

}  // namespace console
