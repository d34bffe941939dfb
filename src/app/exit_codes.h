#pragma once

namespace app {

/// The program's exit codes, all in one place: main() returns them, the
/// console ends the program with the two of its own ends, and the page is
/// told the break's.

/// The program ran to its end: a key on the closing screen, or the text
/// that --help or --version asked for.
inline constexpr int kSuccessExitCode = 0;

/// The program could not start (no usable terminal, a thread that cannot
/// start, no memory).
inline constexpr int kStartFailureExitCode = 1;

/// The terminal went away under the program.
inline constexpr int kHangUpExitCode = 1;

/// The command line asked for something the program does not do.
inline constexpr int kUsageExitCode = 2;

/// Ctrl-Break (Ctrl-\ or SIGINT) ended the program.
inline constexpr int kBreakExitCode = 255;

}  // namespace app
