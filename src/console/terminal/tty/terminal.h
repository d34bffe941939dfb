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
/// input or output is not a terminal or TERM names no usable terminal, and
/// then has written nothing. Destruction gives the terminal back as it was
/// found; so does an emergency hook (console/emergency.h) on the crash and
/// signal paths.
///
/// Construction also sets the program's locale from the environment, once,
/// before the terminfo description is read.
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
  /// True when the locale's character set is UTF-8.
  bool utf8() const { return utf8_; }

  /// Gives the terminal back (modes, cursor, attributes); safe to repeat.
  void restore();

 private:
  std::string name_;
  bool utf8_ = false;
  bool restored_ = false;
};

}  // namespace console
