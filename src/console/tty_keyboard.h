#pragma once

#include <functional>

#include "console/keyboard.h"
#include "console/terminal.h"

namespace console {

/// The keyboard of the real terminal. A thread of its own reads the
/// terminal's bytes as they arrive, decodes them into PC key codes and queues
/// them; Ctrl-\ (the terminal's stand-in for Ctrl-Break) and SIGINT are
/// noted the moment they arrive.
class TtyKeyboard final : public Keyboard {
 public:
  /// `on_resize` runs on the keyboard's thread when the window changes size.
  TtyKeyboard(Terminal& terminal, std::function<void()> on_resize);
  ~TtyKeyboard() override;

  KeyEvent read() override;
  bool keyWaiting() override;
  void waitForKey() override;
  bool breakPending() override;
  void discardQueued() override;
};

}  // namespace console
