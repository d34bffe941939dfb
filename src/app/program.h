#pragma once

#include "console/console.h"

namespace app {

/// The whole program on a console: title screen, practice until Esc, closing
/// screen. Returns the exit code (app/exit_codes.h): kSuccessExitCode after
/// the closing screen, kBreakExitCode after Ctrl-Break, kHangUpExitCode when
/// the terminal went away.
int runProgram(console::Console& console);

/// The practice screen's header and the practice loop; returns after Esc has
/// been read and handed to the keyer.
void runPractice(console::Console& console);

}  // namespace app
