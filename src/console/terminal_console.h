#pragma once

#include <memory>
#include <string>

#include "console/console.h"

namespace console {

/// The program's console on a real terminal: the terminal on standard input
/// and output, its keyboard, the best sound output that can be opened, and
/// the monotonic clock, wired together. Opening throws TerminalError when
/// there is no usable terminal, and std::exception's other kinds when a part
/// cannot start (a thread, memory); the terminal is given back by then.
/// Destruction silences the sound and gives the terminal back, leaving the
/// screen's text in place.
class TerminalConsole {
 public:
  static std::unique_ptr<TerminalConsole> open();
  virtual ~TerminalConsole() = default;

  virtual Console& console() = 0;
  /// A line for standard error once the terminal is given back, or empty.
  virtual std::string notice() const = 0;
};

}  // namespace console
