#pragma once

#include "console/console.h"

namespace app {

/// The title screen: names the program, asks for a payment, explains the
/// keys, and waits until a key is waiting. The key is left unread, so it
/// becomes the first practice key. Expects a cleared screen, black
/// background and cyan text.
void showTitleScreen(console::Console& console);

/// The closing screen: repeats the request for payment, waits for a key
/// (left unread) and ends the program with exit code 0.
[[noreturn]] void showClosingScreen(console::Console& console);

}  // namespace app
