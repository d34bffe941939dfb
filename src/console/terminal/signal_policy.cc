/*
 * Records the terminal's modes when constructed, then turns each signal number into an action,
 * returning true for SIGINT alone.
 */
#include "console/terminal/signal_policy.h"

#include <csignal>

#include "console/terminal/process/signals.h"

namespace console {

SignalPolicy::SignalPolicy(int input_fd, std::function<void()> redraw)
    : input_fd_(input_fd), redraw_(std::move(redraw)) {
  termios modes{};
  // On a descriptor that is no terminal this fails, modes_ stays empty and SIGCONT only redraws.
  if (tcgetattr(input_fd_, &modes) == 0) modes_ = modes;
}

bool SignalPolicy::answer(int signal_number) const {
  if (signal_number == SIGINT) return true;
  if (signal_number == SIGWINCH || signal_number == SIGCONT) {
    if (signal_number == SIGCONT && modes_) tcsetattr(input_fd_, TCSADRAIN, &*modes_);
    if (redraw_) redraw_();
  } else if (endsProgram(signal_number)) {
    endBySignal(signal_number);
  }
  return false;
}

}  // namespace console
