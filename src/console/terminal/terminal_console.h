#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "console/open_console.h"

namespace console {

/// How long the program's end waits for the sound output to open, if it
/// still does, and to close: a sound server that stops answering never holds
/// the program. A healthy output closes well within it, its last samples
/// played out first, even on a machine loaded far beyond its cores.
inline constexpr std::chrono::milliseconds kSoundEndBound{1000};

/// The program's console on a real terminal: the terminal on standard input
/// and output, its keyboard, the best sound output that can be opened, and
/// the monotonic clock, wired together. While it lives, standard error is
/// kept off the terminal (StderrCapture). Opening throws TerminalError when
/// there is no usable terminal, and std::exception's other kinds when a part
/// cannot start (a thread, memory); the terminal is given back by then.
/// Destruction gives the terminal back, leaving the screen's text in place.
class TerminalConsole : public OpenConsole {
 public:
  static std::unique_ptr<TerminalConsole> open();

  /// How the run ended, beyond its exit code.
  struct Ending {
    /// A line for standard error once the terminal is given back, or empty.
    std::string notice;
    /// The sound output did not close within kSoundEndBound and was left,
    /// still open, to a thread of its own: the process must end by _exit()
    /// once the terminal is given back, running no static destructor under
    /// a thread that may still be inside a sound library.
    bool sound_left_open = false;
  };
  /// Silences and closes the sound output, waiting for it at most
  /// kSoundEndBound. Called once, at the end; then the console is only
  /// destroyed, which gives the terminal back.
  virtual Ending end() = 0;
};

}  // namespace console
