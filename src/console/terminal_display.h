#pragma once

#include "console/display.h"
#include "console/terminal.h"

namespace console {

/// Draws a Screen on the real terminal through terminfo: PC colours mapped
/// to the terminal's, code page 437 mapped to what the terminal can show,
/// only what changed redrawn. show() and redraw() may be called from
/// different threads.
class TerminalDisplay final : public Display {
 public:
  explicit TerminalDisplay(Terminal& terminal);
  ~TerminalDisplay() override;

  void show(const Screen& screen) override;
  /// Draws the last Screen shown again in full (after a resize, say).
  void redraw();
  /// Leaves the cursor below the last Screen shown with the attributes reset,
  /// so that the shell's prompt follows the program's text.
  void finish();
};

}  // namespace console
