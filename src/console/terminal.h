#pragma once

#include <stdexcept>
#include <string>

namespace console {

/// Why the program cannot run on what it was started on; the message is
/// shown to the user as it stands.
struct TerminalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The terminal on standard input and output, held in raw mode (no echo, no
/// line editing, no signal keys) for the program's run, with its terminfo
/// description loaded. Construction fails with TerminalError when standard
/// input or output is not a terminal or TERM names no usable terminal.
/// Destruction gives the terminal back as it was found.
class Terminal {
 public:
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  int inputFd() const;
  int outputFd() const;
  /// The terminal's size now.
  int rows() const;
  int columns() const;
  /// The TERM name in use.
  const std::string& name() const;

  /// Gives the terminal back (modes, cursor, attributes); safe to repeat.
  void restore();
};

}  // namespace console
