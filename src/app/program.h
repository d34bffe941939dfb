#pragma once

#include "console/console.h"

namespace app {

/// The whole program on a console: title screen, practice until Esc, closing
/// screen. Returns the exit code: 0 after the closing screen, 255 after
/// Ctrl-Break.
int runProgram(console::Console& console);

/// The practice screen's header and the practice loop; returns after Esc has
/// been read and handed to the keyer.
void runPractice(console::Console& console);

}  // namespace app
